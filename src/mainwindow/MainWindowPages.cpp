/*
 * Maps each navigation route to a new page widget for the detail column. The caller owns the page
 * through the given parent.
 */
#include "mainwindow/MainWindowPages.h"

#include "pages/appearance/AppearanceView.h"
#include "pages/dictionary/DictionaryView.h"
#include "pages/file_transcription/FileTranscriptionView.h"
#include "pages/history/HistoryView.h"
#include "pages/home/HomeView.h"
#include "pages/hotkeys/HotkeysView.h"
#include "pages/settings/SettingsView.h"

namespace MainWindowPages {

QWidget *make(NavigationRoute route, QWidget *parent)
{
    switch (route) {
    case NavigationRoute::appearance:
        return new AppearanceView(parent);
    case NavigationRoute::dictionary:
        return new DictionaryView(parent);
    case NavigationRoute::fileTranscription:
        return new FileTranscriptionView(parent);
    case NavigationRoute::history:
        return new HistoryView(parent);
    case NavigationRoute::home:
        return new HomeView(parent);
    case NavigationRoute::hotkeys:
        return new HotkeysView(parent);
    case NavigationRoute::settings:
        return new SettingsView(parent);
    }
    // The switch covers every named route; only a value outside the enumeration falls through to
    // null.
    return nullptr;
}

} // namespace MainWindowPages

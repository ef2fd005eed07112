#include "mainwindow/MainWindowPages.h"

#include "pages/file_transcription/FileTranscriptionView.h"
#include "pages/settings/SettingsView.h"

namespace MainWindowPages {

QWidget *make(NavigationRoute route, QWidget *parent)
{
    switch (route) {
    case NavigationRoute::fileTranscription:
        return new FileTranscriptionView(parent);
    case NavigationRoute::home:
    case NavigationRoute::history:
    case NavigationRoute::dictionary:
    case NavigationRoute::hotkeys:
    case NavigationRoute::appearance:
        return nullptr;
    case NavigationRoute::settings:
        return new SettingsView(parent);
    }
    return nullptr;
}

} // namespace MainWindowPages

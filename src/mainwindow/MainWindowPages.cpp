#include "mainwindow/MainWindowPages.h"

#include "pages/dictionary/DictionaryView.h"
#include "pages/file_transcription/FileTranscriptionView.h"

namespace MainWindowPages {

QWidget *make(NavigationRoute route, QWidget *parent)
{
    switch (route) {
    case NavigationRoute::fileTranscription:
        return new FileTranscriptionView(parent);
    case NavigationRoute::dictionary:
        return new DictionaryView(parent);
    case NavigationRoute::home:
    case NavigationRoute::history:
    case NavigationRoute::hotkeys:
    case NavigationRoute::appearance:
    case NavigationRoute::settings:
        return nullptr;
    }
    return nullptr;
}

} // namespace MainWindowPages

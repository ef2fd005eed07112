#include "mainwindow/MainWindowPages.h"

#include "pages/file_transcription/FileTranscriptionView.h"
#include "pages/history/HistoryView.h"
#include "pages/home/HomeView.h"

namespace MainWindowPages {

QWidget *make(NavigationRoute route, QWidget *parent)
{
    switch (route) {
    case NavigationRoute::fileTranscription:
        return new FileTranscriptionView(parent);
    case NavigationRoute::home:
        return new HomeView(parent);
    case NavigationRoute::history:
        return new HistoryView(parent);
    case NavigationRoute::dictionary:
    case NavigationRoute::hotkeys:
    case NavigationRoute::appearance:
    case NavigationRoute::settings:
        return nullptr;
    }
    return nullptr;
}

} // namespace MainWindowPages

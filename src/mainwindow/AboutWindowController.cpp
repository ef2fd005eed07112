#include "mainwindow/AboutWindowController.h"

#include "mainwindow/AboutView.h"
#include "ui/AppIcon.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

AboutWindowController &AboutWindowController::shared()
{
    // Never destroyed: a window must not outlive the application object, and the
    // About window lives as long as the program does.
    static AboutWindowController *instance = new AboutWindowController;
    return *instance;
}

AboutWindowController::AboutWindowController()
    : m_window(std::make_unique<QWidget>(nullptr,
        // Titled and closable only: no minimise or maximise button.
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint))
{
    m_window->setObjectName(QStringLiteral("aboutWindow"));
    m_window->setWindowTitle(QStringLiteral("About Zembra"));
    m_window->setWindowIcon(AppIcon::icon());
    // Equal minimum and maximum sizes: the window manager offers no resizing.
    m_window->setFixedSize(windowWidth, windowHeight);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AboutView(m_window.get()), 0, Qt::AlignCenter);
    center();
}

AboutWindowController::~AboutWindowController() = default;

void AboutWindowController::center()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame is known once the window manager has framed the window; the
    // first time it is the bare window.
    const QSize frame = m_window->frameGeometry().size();
    m_window->move(available.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

void AboutWindowController::show()
{
    center();
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

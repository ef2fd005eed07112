#include "mainwindow/WindowManager.h"

#include "mainwindow/MainWindowView.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

// Keeps the frame store up to date with the window's moves and resizes.
//
// A close request is let through on purpose: a closed window that is neither
// deleted on close nor counted for quitting on the last close is only hidden,
// which is what closing the main window means. Refusing the close instead
// would also refuse the close that quitting the application sends to every
// window, and the application would never quit.
class WindowDelegate final : public QObject
{
public:
    WindowDelegate(std::function<void()> frameChanged, QObject *parent)
        : QObject(parent)
        , m_frameChanged(std::move(frameChanged))
    {
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            m_frameChanged();
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> m_frameChanged;
};

WindowManager &WindowManager::shared()
{
    static WindowManager *instance = new WindowManager(); // lives as long as the process, like its window
    return *instance;
}

WindowManager::WindowManager(RootViewFactory makeRootView, QObject *parent)
    : QObject(parent)
    , m_makeRootView(std::move(makeRootView))
{
    if (!m_makeRootView)
        m_makeRootView = [](QWidget *parent) { return new MainWindowView(parent); };
    // A drag or resize sends a burst of changes; the store is written once it settles.
    m_frameSave.setSingleShot(true);
    m_frameSave.setInterval(400);
    connect(&m_frameSave, &QTimer::timeout, this, &WindowManager::saveFrame);
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this]() {
            if (m_frameSave.isActive()) {
                m_frameSave.stop();
                saveFrame();
            }
        });
    }
}

WindowManager::~WindowManager()
{
    delete m_window.data();
}

void WindowManager::showMainWindow()
{
    if (m_window) {
        bringToFront();
        return;
    }
    createMainWindow();
}

void WindowManager::hideMainWindow()
{
    if (m_window)
        m_window->hide();
}

void WindowManager::toggleMainWindow()
{
    if (!m_window) {
        createMainWindow();
        return;
    }
    if (m_window->isVisible()) {
        m_window->hide();
        return;
    }
    bringToFront();
}

bool WindowManager::isMainWindowShown() const
{
    return m_window && m_window->isVisible() && !m_window->isMinimized();
}

void WindowManager::createMainWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowTitle(windowTitle);
    window->setAttribute(Qt::WA_DeleteOnClose, false); // closing hides; the window lives for the whole run
    window->setAttribute(Qt::WA_QuitOnClose, false);
    m_window = window;
    auto *content = new QVBoxLayout(window);
    content->setContentsMargins(0, 0, 0, 0);
    // The root view exists, and observes the navigation requests, before this
    // returns: a menu entry posts its request right after showing the window.
    content->addWidget(m_makeRootView(window));
    window->resize(initialWidth, initialHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    restoreFrame(); // after centring, so a stored frame wins

    auto *close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    connect(close, &QShortcut::activated, window, &QWidget::close);

    m_windowDelegate = new WindowDelegate([this]() { m_frameSave.start(); }, window);
    window->installEventFilter(m_windowDelegate);

    bringToFront();
    SystemLog::write(QStringLiteral("✅ Main window created and shown"));
}

void WindowManager::bringToFront()
{
    const Qt::WindowStates state = m_window->windowState();
    if (state.testFlag(Qt::WindowMinimized))
        m_window->setWindowState((state & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void WindowManager::restoreFrame()
{
    const std::optional<QString> stored = Platform::service<UserDefaults>().string(frameAutosaveName);
    if (!stored)
        return;
    // restoreGeometry() moves a frame whose screen is gone onto one that is there.
    m_window->restoreGeometry(QByteArray::fromBase64(stored->toLatin1()));
}

void WindowManager::saveFrame()
{
    if (!m_window)
        return;
    Platform::service<UserDefaults>().setString(
        frameAutosaveName, QString::fromLatin1(m_window->saveGeometry().toBase64()));
}

#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class WindowDelegate;

// Owns the program's one main window. The first request builds it, 900 × 600,
// centred, or where the user left it last time (on a screen that is still
// there); closing it, by its close button or Ctrl+W, only hides it (it is
// never deleted and never ends the program), so the selected page and the
// banners' states are there when it comes back. Every
// request to open it goes through showMainWindow(). Main thread only.
class WindowManager final : public QObject
{
    Q_OBJECT
public:
    // The key of the defaults store that keeps the window's frame.
    static inline const QString frameAutosaveName = QStringLiteral("MainWindow");
    static inline const QString windowTitle = QStringLiteral("Zembra");
    static constexpr int initialWidth = 900;
    static constexpr int initialHeight = 600;

    // Builds the window's content; the program's is a MainWindowView.
    using RootViewFactory = std::function<QWidget *(QWidget *parent)>;

    static WindowManager &shared();

    explicit WindowManager(RootViewFactory makeRootView = {}, QObject *parent = nullptr);
    ~WindowManager() override;

    // Brings the window to the front (out of its minimised state) and activates
    // it, building it first when there is none.
    void showMainWindow();
    // Hides the window when there is one.
    void hideMainWindow();
    // Builds and shows the window when there is none; hides it when it is on
    // screen; otherwise shows it as showMainWindow() does.
    void toggleMainWindow();

    // The window once it exists, else null.
    QWidget *window() const { return m_window; }
    // The window exists, is shown and is not minimised.
    bool isMainWindowShown() const;

private:
    void createMainWindow();
    void bringToFront();
    void restoreFrame();
    void saveFrame();

    RootViewFactory m_makeRootView;
    QPointer<QWidget> m_window;
    WindowDelegate *m_windowDelegate = nullptr;
    QTimer m_frameSave;
};

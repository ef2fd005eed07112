#pragma once

#include <memory>

class QWidget;

// The one About window. It is built on first use of `shared()`, kept for the
// rest of the run and never rebuilt: closing it only hides it. Main thread only.
class AboutWindowController final
{
public:
    static constexpr int windowWidth = 280;
    static constexpr int windowHeight = 320;

    static AboutWindowController &shared();

    // Centres the window on the screen under the pointer, shows it in front of
    // every other window and gives it the keyboard focus, whatever its state.
    void show();

    QWidget *window() const { return m_window.get(); }

    AboutWindowController(const AboutWindowController &) = delete;
    AboutWindowController &operator=(const AboutWindowController &) = delete;

private:
    AboutWindowController();
    ~AboutWindowController();
    void center();

    std::unique_ptr<QWidget> m_window;
};

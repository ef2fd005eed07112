#pragma once

// Starts the application when the user logs in, through the desktop's login
// item. The state is asked anew every time. Main thread.
class LaunchAtLoginService final
{
public:
    static LaunchAtLoginService &shared();

    bool isEnabled() const;
    // Both throw the login item's own error unchanged (LoginItem::Error).
    void enable();
    void disable();
};

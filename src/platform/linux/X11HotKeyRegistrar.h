#pragma once

#include "platform/HotKeyRegistrar.h"
#include "platform/linux/X11Connection.h"

#include <QObject>

#include <map>
#include <memory>
#include <set>

class QSocketNotifier;

// Hot keys as passive key grabs on the root window, on a connection of our own
// whose socket the Qt event loop watches.
class X11HotKeyRegistrar final : public QObject, public HotKeyRegistrar
{
    Q_OBJECT
public:
    // Status of a grab the server refused (another client holds it).
    static constexpr int statusRefused = 10;
    // Status of a key without a physical place, or no display.
    static constexpr int statusUnknownKey = 2;
    static constexpr int statusNoDisplay = 1;

    explicit X11HotKeyRegistrar(QObject *parent = nullptr);
    ~X11HotKeyRegistrar() override;

    int installPressHandler(PressHandler handler) override;
    void removePressHandler() override;
    int registerHotKey(quint32 id, quint32 keyCode, quint32 modifiers) override;
    void unregisterHotKey(quint32 id) override;

    // How many grabs are held now (for diagnostics and tests).
    std::size_t grabCount() const { return m_grabs.size(); }

private:
    struct Grab
    {
        unsigned int keycode;
        unsigned int modifiers;
    };

    void readEvents();
    bool grabVariants(const Grab &grab, bool acquire);

    X11Connection m_connection;
    QSocketNotifier *m_notifier = nullptr;
    PressHandler m_handler;
    std::map<quint32, Grab> m_grabs;
    // Keycodes whose press has fired and whose release has not come yet.
    std::set<unsigned int> m_held;
    unsigned int m_numLockMask = 0;
};

#include "platform/linux/LinuxPlatform.h"

#include "platform/AdminRunner.h"
#include "platform/AppPaths.h"
#include "platform/AudioInput.h"
#include "platform/AudioSystem.h"
#include "platform/CloudDatabase.h"
#include "platform/CrashReporter.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"
#include "platform/SoundPlayer.h"
#include "platform/UserNotificationCenter.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"
#include "platform/linux/DBusUserNotificationCenter.h"
#include "platform/linux/DsnCrashReporter.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/LinuxNetworkPath.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/PulseAudioContext.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseAudioSystem.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "platform/linux/QtClipboardPasteboard.h"
#include "platform/linux/QtClock.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/linux/SoundServerRestartRunner.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestKeyboardEvents.h"
#include "platform/linux/XdgAutostartLoginItem.h"

#include <QCoreApplication>

void installLinuxPlatform()
{
    Platform::setClock(std::make_shared<QtClock>());
    Platform::setUserDefaults(std::make_shared<JsonFileUserDefaults>(AppPaths::defaultsFile()));
    Platform::install<Keychain>(std::make_shared<SecretServiceKeychain>());
    Platform::install<CrashReporter>(std::make_shared<DsnCrashReporter>());

    // One sound-server connection for everything audio; it connects on first use.
    auto pulse = std::make_shared<PulseAudioContext>();
    auto audioSystem = std::make_shared<PulseAudioSystem>(pulse);
    Platform::install<PulseAudioContext>(pulse);
    Platform::install<AudioSystem>(audioSystem);
    Platform::install<AudioInput>(std::make_shared<PulseAudioInput>(pulse));
    Platform::install<SoundPlayer>(std::make_shared<PulseSoundPlayer>(pulse));
    // The context above reconnects by itself once the restarted server is back.
    Platform::install<AdminRunner>(std::make_shared<SoundServerRestartRunner>());

    Platform::install<HotKeyRegistrar>(std::make_shared<X11HotKeyRegistrar>());
    Platform::install<KeyboardEvents>(std::make_shared<XTestKeyboardEvents>());
    Platform::install<Pasteboard>(std::make_shared<QtClipboardPasteboard>());
    Platform::install<Workspace>(std::make_shared<X11Workspace>());
    // The microphone may be recorded while the sound server is reachable.
    Platform::install<Permissions>(
        std::make_shared<LinuxPermissions>([audioSystem] { return audioSystem->isConnected(); }));
    // AppPaths ignores a relative $XDG_CONFIG_HOME, which would put the entry
    // wherever the program was started from.
    Platform::install<LoginItem>(
        std::make_shared<XdgAutostartLoginItem>(AppPaths::configHome(), QCoreApplication::applicationFilePath()));
    Platform::install<NetworkPath>(std::make_shared<LinuxNetworkPath>());
    Platform::install<UserNotificationCenter>(std::make_shared<DBusUserNotificationCenter>());
    // The container folder stands in for the private cloud database.
    Platform::install<CloudDatabase>(std::make_shared<FolderCloudDatabase>());
}

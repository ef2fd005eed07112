#pragma once

#include <functional>

class QAbstractButton;
class QMessageBox;
class TextInsertionServiceProtocol;

// Asks for the notification permission at launch and shows, on request, which
// of the two permissions dictation needs are granted, with a button that opens
// the sound settings for the microphone. Main thread only.
class PermissionsManager final
{
public:
    static inline const char *microphoneSettingsURL
        = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

    // Shows the built dialog and returns the chosen button (null for none). The
    // default runs it modally; tests answer it through their own runner.
    using DialogRunner = std::function<QAbstractButton *(QMessageBox &dialog)>;

    static PermissionsManager &shared();

    void requestNotificationAuthorization();
    void showPermissionsDialog(TextInsertionServiceProtocol &textInsertionService);

    void setDialogRunner(DialogRunner runner) { m_runner = std::move(runner); }

private:
    QAbstractButton *run(QMessageBox &dialog);

    DialogRunner m_runner;
};

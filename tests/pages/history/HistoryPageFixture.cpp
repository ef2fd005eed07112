#include "HistoryPageFixture.h"

#include "history/TranscriptionListModel.h"
#include "support/FakeNetworkPath.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QMouseEvent>

void HistoryPageFixture::SetUp()
{
    OrchestratorFixture::SetUp();
    build();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    deletions = std::make_unique<PendingAudioDeletions>(*history);
    m_nextStamp = platform.clock().wallNow().addDays(-1);
}

void HistoryPageFixture::TearDown()
{
    deletions.reset();
    OrchestratorFixture::TearDown();
}

TranscriptionEntry HistoryPageFixture::store(
    const QString &text, std::optional<QString> app, std::optional<double> duration, std::optional<QString> audio)
{
    m_nextStamp = m_nextStamp.addSecs(60);
    TranscriptionEntry entry({ .timestamp = m_nextStamp,
        .text = text,
        .targetApp = std::move(app),
        .duration = duration,
        .audioFileURL = std::move(audio) });
    EXPECT_TRUE(history->save(entry));
    return entry;
}

TranscriptionEntry HistoryPageFixture::storeFailed(const QString &message, std::optional<QString> audio)
{
    m_nextStamp = m_nextStamp.addSecs(60);
    TranscriptionEntry entry({ .timestamp = m_nextStamp,
        .text = QString(),
        .targetApp = QStringLiteral("Mail"),
        .duration = 3.0,
        .audioFileURL = std::move(audio),
        .status = TranscriptionStatus::failed,
        .errorMessage = message });
    EXPECT_TRUE(history->save(entry));
    return entry;
}

QString HistoryPageFixture::audioFile(const QString &name)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    return path;
}

QStringList HistoryPageFixture::shownTexts(const TranscriptionListView &list)
{
    QStringList texts;
    for (const TranscriptionEntry &entry : list.entries().entries())
        texts << entry.text();
    return texts;
}

namespace {

void sendMouse(QWidget *target, QEvent::Type type, QPoint position, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(position), target->mapToGlobal(QPointF(position)), Qt::LeftButton, buttons,
        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

void HistoryPageFixture::click(TranscriptionListView &list, int row, Part part)
{
    const QRect area = list.partRect(row, part);
    ASSERT_FALSE(area.isEmpty()) << "row " << row << " has no such part";
    list.scrollTo(list.entries().index(row));
    const QPoint centre = list.partRect(row, part).center();
    sendMouse(list.viewport(), QEvent::MouseMove, centre, Qt::NoButton);
    sendMouse(list.viewport(), QEvent::MouseButtonPress, centre, Qt::LeftButton);
    sendMouse(list.viewport(), QEvent::MouseButtonRelease, centre, Qt::NoButton);
}

void HistoryPageFixture::hover(TranscriptionListView &list, int row, Part part)
{
    const QRect area = list.partRect(row, part);
    ASSERT_FALSE(area.isEmpty());
    sendMouse(list.viewport(), QEvent::MouseMove, area.center(), Qt::NoButton);
}

bool HistoryPageFixture::pressUndo(QWidget *host)
{
    QAbstractButton *undo = nullptr;
    waitUntil([&]() {
        undo = host->findChild<QAbstractButton *>(QStringLiteral("undoButton"));
        return undo != nullptr;
    });
    if (!undo)
        return false;
    undo->click();
    return true;
}

void HistoryPageFixture::screenshot(QWidget &widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
    drainEvents();
    EXPECT_TRUE(widget.grab().save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
}

std::unique_ptr<MainWindowView> HistoryPageFixture::mainWindow(
    std::function<QWidget *(NavigationRoute, QWidget *)> makePage)
{
    changeSettings([](AppSettings &settings) {
        settings.hasCompletedOnboarding = true;
        settings.onboardingInProgress = false;
    });
    m_network = std::make_unique<NetworkMonitor>(std::make_shared<FakeNetworkPath>());
    MainWindowView::Services services;
    services.history = history.get();
    services.toasts = &toasts;
    services.network = m_network.get();
    services.microphone.status = []() { return MicrophoneAccess::authorized; };
    services.microphone.requestAccess = [](MicrophoneAccess::Answer) {};
    services.isAccessibilityTrusted = []() { return true; };
    services.isVoiceProcessingActive = []() { return false; };
    services.resetAudioSystem = [](AudioSystemReset::Completion) {};
    services.fetchDictionaryChanges = []() {};
    services.makePage = std::move(makePage);
    auto window = std::make_unique<MainWindowView>(services);
    window->resize(900, 600);
    return window;
}

/*
 * Builds the settings page as a scroll area of framed sections, each made by its own builder that
 * creates the controls, stores their pointers in members and wires them to handlers. Every user
 * edit goes through change(), which loads the stored settings afresh, applies one field, saves
 * only if that field changed, and then redraws every control from the fresh copy with its signals
 * blocked, so redrawing never triggers another write. showEvent reloads settings, sync state,
 * microphones and recordings info each time the page appears. Sync, launch at login, purging
 * recordings and the audio reset go through shared services, and the page shows the state those
 * services report rather than what was clicked. Their confirmations are window-modal boxes, and a
 * second box is not opened while the first is still tracked.
 */
#include "pages/settings/SettingsView.h"

#include "audio/AudioStorageManager.h"
#include "audio/AudioSystemReset.h"
#include "core/LaunchAtLoginService.h"
#include "core/RecordingStateManager.h"
#include "core/SettingsEnums.h"
#include "core/TranscriptionLanguages.h"
#include "dictionary/DictionaryService.h"
#include "indicator/AudioLevelBarOnly.h"
#include "pages/settings/SettingsTickSlider.h"
#include "pipeline/RecordingOrchestrator.h"
#include "platform/AdminRunner.h"
#include "platform/AudioSystem.h"
#include "platform/LoginItem.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"
#include "ui/FolderChooser.h"
#include "ui/Icons.h"
#include "ui/OneLineLabel.h"
#include "ui/PageStyle.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Handed to Workspace::openURL. When that call reports failure, the same string is passed to
// settingsToolAdvice to get text to show in its place.
const QString microphonePrivacyURL
    = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
const QString soundInputURL = QStringLiteral("x-apple.systempreferences:com.apple.preference.sound?input");

// One entry of the restoration delay picker: the label shown to the user and the milliseconds kept
// as the item's data.
struct DelayOption
{
    const char *label;
    qint64 milliseconds;
};
// The delays the picker offers. A stored delay that is not in this list gets an item of its own
// through selectTag, labelled in milliseconds.
constexpr DelayOption delayOptions[] = {
    { "0.5s", 500 },
    { "1.0s", 1000 },
    { "1.5s", 1500 },
    { "2.0s", 2000 },
    { "2.5s", 2500 },
    { "3.0s", 3000 },
};

// Sets one field of `settings` to `value`; false when it already held it.
template<typename Value, typename Get, typename Set>
bool assign(AppSettings &settings, Get get, Set set, const Value &value)
{
    // The member-function pointers let one helper serve every field. For example, assign(s,
    // &AppSettings::openOnLaunch, &AppSettings::setOpenOnLaunch, true) returns false on a store
    // that already holds true, and change() then skips the save and the log line.
    if ((settings.*get)() == value)
        return false;
    (settings.*set)(value);
    return true;
}

// Secondary help text. Word wrap lets a long caption follow the section's width instead of
// widening the page.
QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *label = PageStyle::label(text, Theme::Typography::caption(), true, parent);
    label->setWordWrap(true);
    return label;
}

// Each box's setting is applied on `toggled`, not `clicked`: a screen
// reader's Toggle changes the box without a click. The page's own updates of
// a box block its signals, so only the user's changes are applied.
QCheckBox *toggle(const QString &text, const QString &name, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setFont(Theme::Typography::subheadline());
    return box;
}

// Stacks `items` top to bottom with no margins. Adding them to the holder's layout reparents them
// into the holder.
QWidget *column(const QList<QWidget *> &items, int spacing, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *item : items)
        layout->addWidget(item);
    return holder;
}

// A label on the leading side and `control` on the trailing side.
QWidget *valueRow(const QString &text, QWidget *control, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *label = PageStyle::label(text, Theme::Typography::body(), false, holder);
    layout->addWidget(label);
    // The stretch pushes the control to the trailing edge, so every row's controls line up
    // whatever the label's length.
    layout->addStretch(1);
    layout->addWidget(control);
    // The label names the control for screen readers (a picker's own name is only its current item).
    label->setBuddy(control);
    return holder;
}

// Selects the item tagged `tag`; a value no item carries gets an item of its
// own, so the picker shows what is stored instead of silently showing another.
void selectTag(QComboBox *picker, const QVariant &tag, const QString &unknownText)
{
    // Blocking the picker's signals means neither removing items nor setting the index below
    // reaches any handler.
    const QSignalBlocker block(picker);
    // Drops each item an earlier call added for an unknown value (marked true under UserRole + 1).
    // It walks from the end, so a removal does not shift the indexes still to be checked.
    for (int i = picker->count() - 1; i >= 0; --i) {
        if (picker->itemData(i, Qt::UserRole + 1).toBool())
            picker->removeItem(i);
    }
    int index = -1;
    for (int i = 0; i < picker->count() && index < 0; ++i) {
        const QVariant data = picker->itemData(i);
        // An invalid tag matches only an item with no data, such as System Default. A valid tag
        // matches by equality; for example, the tag 1500 selects the "1.5s" item.
        if (tag.isValid() ? data == tag : !data.isValid())
            index = i;
    }
    if (index < 0) {
        // The added item carries the tag itself, so choosing it writes the same stored value back.
        // The flag marks the item for removal on the next call.
        picker->addItem(unknownText, tag);
        index = picker->count() - 1;
        picker->setItemData(index, true, Qt::UserRole + 1);
    }
    picker->setCurrentIndex(index);
}

// A small turning arc while something runs without a known end.
class BusySpinner final : public QWidget
{
public:
    explicit BusySpinner(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(14, 14);
        m_turn.setInterval(80);
        QObject::connect(&m_turn, &QTimer::timeout, this, [this]() {
            // Each 80 ms tick turns the arc by 30 degrees, so a full turn takes 12 ticks (960 ms).
            // The modulo keeps the angle within 0…359.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is shown, so a hidden spinner does not repaint.
    void showEvent(QShowEvent *) override { m_turn.start(); }
    void hideEvent(QHideEvent *) override { m_turn.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Theme::Colors::secondaryLabel(), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt gives arc angles in sixteenths of a degree. A growing negative start turns the arc
        // clockwise, and the 270-degree span leaves a quarter gap that makes the turning visible.
        painter.drawArc(QRectF(2, 2, 10, 10), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_turn;
    int m_angle = 0;
};

// Builds a window-modal warning box that deletes itself on close. The caller adds the buttons,
// connects buttonClicked and opens it.
QMessageBox *confirmation(const QString &name, const QString &title, const QString &message, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(name);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    // Plain text keeps the title from being read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    // The message is a paragraph: give it a reading width rather than a column.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));
    return box;
}

} // namespace

// Uses the shared services. The dictation check counts as busy while the orchestrator is starting
// a recording, recording or processing a transcription, or while any of its tasks is running.
// dictationUnderWay adds this to the recording state's own flags.
SettingsView::SettingsView(QWidget *parent)
    : SettingsView(
        DictionaryService::shared(), RecordingStateManager::shared(),
        []() {
            const RecordingOrchestrator &orchestrator = RecordingOrchestrator::shared();
            return orchestrator.isStartingRecording() || orchestrator.isRecording()
                || orchestrator.isProcessingTranscription() || orchestrator.runningTaskCount() > 0;
        },
        parent)
{
}

// m_settings is loaded in the initialiser list because buildAudioInput already reads the selected
// microphone from it while the sections are being built.
SettingsView::SettingsView(DictionaryService &dictionary, RecordingStateManager &recordingState,
    DictationCheck dictationUnderWay, QWidget *parent)
    : QWidget(parent)
    , m_dictionary(dictionary)
    , m_recordingState(recordingState)
    , m_dictationUnderWay(std::move(dictationUnderWay))
    , m_settings(AppSettings::load())
{
    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(navigationTitle);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto *content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("settingsContent"));
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(18);
    // This list sets the order of the sections on the page. Each builder creates and stores its
    // controls, so every member pointer is set before the connections and the showSettings call
    // below use them.
    for (QWidget *part :
        { buildTroubleshooting(), buildAudioInput(), buildDuringRecording(), buildSoundEffects(), buildTranscription(),
            buildHistory(), buildSync(), buildApp(), buildAdvanced(), buildRecordings(), buildSomethingNotWorking() })
        form->addWidget(part);
    form->addStretch(1);
    m_scroll->setWidget(content);

    // Changes made outside the page redraw only the part they touch: sync state, the purge button,
    // or the reset button and its message.
    connect(&m_dictionary, &DictionaryService::iCloudSyncEnabledChanged, this, &SettingsView::showSyncState);
    connect(&m_recordingState, &RecordingStateManager::isRecordingChanged, this, &SettingsView::updatePurgeButton);
    connect(&m_recordingState, &RecordingStateManager::isTranscribingChanged, this, &SettingsView::updatePurgeButton);
    connect(&AudioResetActivity::shared(), &AudioResetActivity::runningChanged, this, &SettingsView::showResetState);
    // A microphone plugged in or out while the page is open shows at once.
    if (const std::shared_ptr<AudioSystem> audio = Platform::servicePtr<AudioSystem>()) {
        connect(audio.get(), &AudioSystem::devicesChanged, this, [this]() {
            // A hidden page skips the reload, because showEvent reloads the list the next time the
            // page appears.
            if (isVisible())
                loadMicrophones();
        });
    }

    // First fill of every control. The microphone list and the recordings info wait for showEvent.
    showSettings();
    showSyncState();
    showResetState();
    updatePurgeButton();
}

SettingsView::~SettingsView()
{
    // The popover is a window of its own; it goes with the page, before the
    // icon whose hover it follows.
    m_resetInfoIcon->removeEventFilter(this);
    // std::exchange leaves the member null before the popover is deleted. setResetInfoShown checks
    // for null before it touches the popover.
    delete std::exchange(m_resetInfoPopover, nullptr);
}

bool SettingsView::isResettingAudio() const
{
    // True from the click until resetFinished runs here, or while a reset started elsewhere is
    // running according to the shared activity. Either case disables the reset button.
    return m_isResettingAudio || AudioResetActivity::shared().isRunning();
}

QStringList SettingsView::sectionTitles() const
{
    QStringList titles;
    // Header texts in build order. An untitled section, such as Troubleshooting, adds nothing
    // here.
    for (const QLabel *header : m_sectionHeaders)
        titles.append(header->text());
    return titles;
}

// ---------------------------------------------------------------- building

QWidget *SettingsView::section(const QString &title, const QList<QWidget *> &rows)
{
    // Wraps `rows` in a rounded, bordered frame under an optional header. Each row is reparented
    // into the frame. An empty title adds no header and no entry to m_sectionHeaders.
    auto *holder = new QWidget(this);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!title.isEmpty()) {
        QLabel *header = PageStyle::label(title, Theme::Typography::systemFont(15, QFont::DemiBold), false, holder);
        header->setObjectName(QStringLiteral("sectionHeader"));
        m_sectionHeaders.append(header);
        layout->addWidget(header);
    }
    auto *box = new QFrame(holder);
    box->setObjectName(QStringLiteral("sectionBox"));
    // The colours go in as HexArgb, so their alpha channel is kept in the style sheet.
    box->setStyleSheet(QStringLiteral("QFrame#sectionBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(Theme::Colors::controlBackground().name(QColor::HexArgb),
                               Theme::Colors::separator().name(QColor::HexArgb)));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 10, 14, 10);
    boxLayout->setSpacing(10);
    for (int i = 0; i < rows.size(); ++i) {
        rows[i]->setParent(box);
        boxLayout->addWidget(rows[i]);
    }
    layout->addWidget(box);
    return holder;
}

QWidget *SettingsView::buildTroubleshooting()
{
    auto *holder = new QWidget(this);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // The checkable tool button works as a disclosure. The toggled handler below makes its arrow
    // and the content's visibility follow its checked state, and it starts collapsed.
    m_troubleshootingToggle = new QToolButton(holder);
    m_troubleshootingToggle->setObjectName(QStringLiteral("troubleshootingToggle"));
    m_troubleshootingToggle->setText(QStringLiteral("Troubleshooting"));
    m_troubleshootingToggle->setCheckable(true);
    m_troubleshootingToggle->setChecked(false);
    m_troubleshootingToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_troubleshootingToggle->setArrowType(Qt::RightArrow);
    m_troubleshootingToggle->setAutoRaise(true);
    m_troubleshootingToggle->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_troubleshootingToggle->setFont(Theme::Typography::body());
    layout->addWidget(m_troubleshootingToggle);

    m_troubleshootingContent = new QWidget(holder);
    m_troubleshootingContent->setObjectName(QStringLiteral("troubleshootingContent"));
    auto *content = new QVBoxLayout(m_troubleshootingContent);
    content->setContentsMargins(18, 0, 0, 0);
    content->setSpacing(10);
    content->addWidget(caption(
        QStringLiteral("If dictation can't hear you or can't type, use these buttons to check the sound server "
                       "and the X server's typing support."),
        m_troubleshootingContent));
    QPushButton *microphone = PageStyle::button(QStringLiteral("Re-request Microphone Access"),
        QStringLiteral("mic.fill"), PageStyle::ControlSize::regular, m_troubleshootingContent);
    microphone->setObjectName(QStringLiteral("reRequestMicrophoneButton"));
    // Typing into other apps rests on the X server's XTEST extension, which no
    // settings panel switches on: the button checks for it instead.
    QPushButton *accessibility = PageStyle::button(QStringLiteral("Check Typing Support"),
        QStringLiteral("accessibility"), PageStyle::ControlSize::regular, m_troubleshootingContent);
    accessibility->setObjectName(QStringLiteral("checkTypingSupportButton"));
    for (QPushButton *button : { microphone, accessibility }) {
        auto *line = new QHBoxLayout;
        line->addWidget(button);
        line->addStretch(1);
        content->addLayout(line);
    }
    // Stays hidden until setRepairMessage gives it text. After that it stays shown with the latest
    // message.
    m_repairMessageLabel = caption(QString(), m_troubleshootingContent);
    m_repairMessageLabel->setObjectName(QStringLiteral("repairMessage"));
    m_repairMessageLabel->setContentsMargins(0, 4, 0, 0);
    m_repairMessageLabel->hide();
    content->addWidget(m_repairMessageLabel);
    m_troubleshootingContent->hide();
    layout->addWidget(m_troubleshootingContent);

    connect(m_troubleshootingToggle, &QToolButton::toggled, this, [this](bool expanded) {
        m_troubleshootingToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        m_troubleshootingContent->setVisible(expanded);
    });
    connect(microphone, &QPushButton::clicked, this, &SettingsView::reRequestMicrophoneAccess);
    connect(accessibility, &QPushButton::clicked, this, &SettingsView::checkTypingSupport);

    // A section of its own without a header.
    return section(QString(), { holder });
}

QWidget *SettingsView::buildAudioInput()
{
    // Starts with only System Default, which has an invalid tag. loadMicrophones rebuilds the list
    // each time the page is shown.
    m_microphonePicker = new QComboBox(this);
    m_microphonePicker->setObjectName(QStringLiteral("microphonePicker"));
    m_microphonePicker->setMinimumWidth(220);
    m_microphonePicker->addItem(QStringLiteral("System Default"), QVariant());
    QWidget *pickerRow = valueRow(QStringLiteral("Microphone"), m_microphonePicker, this);
    connect(m_microphonePicker, &QComboBox::activated, this, [this](int index) {
        const QVariant tag = m_microphonePicker->itemData(index);
        // The null tag of System Default becomes nullopt, which is how "no chosen microphone" is
        // stored.
        const std::optional<QString> id = tag.isNull() ? std::nullopt : std::optional<QString>(tag.toString());
        // Skips the write only when both the page's copy and the stored settings already hold this
        // choice. If another part of the program stored something else, picking the shown item
        // again still writes it.
        if (id == m_settings.selectedMicrophoneID() && AppSettings::load().selectedMicrophoneID() == id)
            return;
        microphoneChanged(id);
    });

    auto *levelBlock = new QWidget(this);
    auto *levelLayout = new QVBoxLayout(levelBlock);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->setSpacing(6);
    auto *labelRow = new QHBoxLayout;
    labelRow->addWidget(PageStyle::label(QStringLiteral("Input level"), Theme::Typography::body(), false, levelBlock));
    labelRow->addStretch(1);
    auto *adjust = new QPushButton(QStringLiteral("Adjust in Sound Settings"), levelBlock);
    adjust->setObjectName(QStringLiteral("adjustInputLink"));
    adjust->setFlat(true);
    adjust->setCursor(Qt::PointingHandCursor);
    adjust->setFont(Theme::Typography::caption());
    adjust->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }").arg(PageStyle::accentColour().name()));
    labelRow->addWidget(adjust);
    levelLayout->addLayout(labelRow);
    auto *barRow = new QHBoxLayout;
    // The 90-pixel leading inset matches the one in percentSliderRow, so the level bar and the
    // sliders start at the same point.
    barRow->setContentsMargins(90, 0, 0, 0);
    // Starts on the current microphone. showSettings keeps it in step with every change.
    m_levelBar = new AudioLevelBarOnly(m_settings.selectedMicrophoneID(), levelBlock);
    m_levelBar->setObjectName(QStringLiteral("inputLevelBar"));
    m_levelBar->setFixedHeight(22);
    m_levelBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    barRow->addWidget(m_levelBar);
    levelLayout->addLayout(barRow);
    // Hidden until openSoundInputSettings fails to open the settings tool. It then shows advice in
    // its place.
    m_soundSettingsAdvice = caption(QString(), levelBlock);
    m_soundSettingsAdvice->setObjectName(QStringLiteral("soundSettingsAdvice"));
    m_soundSettingsAdvice->hide();
    levelLayout->addWidget(m_soundSettingsAdvice);
    connect(adjust, &QPushButton::clicked, this, &SettingsView::openSoundInputSettings);

    return section(QStringLiteral("Audio Input"), { pickerRow, levelBlock });
}

// Puts a caption line above a slider and its percentage label. After the 90-pixel inset, the
// stretch (factor 1) and the slider with its label (factor 2) split the width, so the slider gets
// about two thirds of what is left.
QWidget *SettingsView::percentSliderRow(
    const QString &label, SettingsTickSlider *slider, QLabel *percent, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *caption = PageStyle::label(label, Theme::Typography::body(), false, holder);
    layout->addWidget(caption);
    auto *strip = new QHBoxLayout;
    strip->setContentsMargins(90, 0, 0, 0);
    strip->setSpacing(16);
    strip->addStretch(1);
    auto *trailing = new QHBoxLayout;
    trailing->setSpacing(8);
    slider->setParent(holder);
    percent->setParent(holder);
    // A fixed 44-pixel width keeps the slider's length steady as the text changes, for example
    // from "10%" to "100%".
    percent->setFixedWidth(44);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percent->setFont(Theme::Typography::systemFont(13));
    trailing->addWidget(slider, 1);
    trailing->addWidget(percent);
    strip->addLayout(trailing, 2);
    layout->addLayout(strip);
    // The buddy makes the caption name the slider for screen readers and keyboard focus.
    caption->setBuddy(slider);
    return holder;
}

QWidget *SettingsView::buildDuringRecording()
{
    m_duckingPicker = new QComboBox(this);
    m_duckingPicker->setObjectName(QStringLiteral("duckingPicker"));
    // Each mode is stored as its raw string. The handler below finds the mode again by comparing
    // that string with every case.
    for (AudioDuckingMode mode : allCases<AudioDuckingMode>())
        m_duckingPicker->addItem(displayName(mode), rawValue(mode));
    QWidget *ducking = column({ valueRow(QStringLiteral("Other audio"), m_duckingPicker, this),
                                  caption(QStringLiteral("Lowers system volume while recording. Original volume is "
                                                         "restored when done."),
                                      this) },
        8, this);
    connect(m_duckingPicker, &QComboBox::activated, this, [this](int index) {
        const QString raw = m_duckingPicker->itemData(index).toString();
        for (AudioDuckingMode mode : allCases<AudioDuckingMode>()) {
            if (rawValue(mode) == raw)
                change([mode](AppSettings &s) {
                    return assign(s, &AppSettings::audioDuckingMode, &AppSettings::setAudioDuckingMode, mode);
                });
        }
    });

    // From 0.1 to 0.7 with 7 marks gives a step of (0.7 − 0.1) / 6 = 0.1, so snapping lands on
    // 10%, 20% … 70%.
    m_reduceToSlider = new SettingsTickSlider(0.1f, 0.7f, 7, true, this);
    m_reduceToSlider->setObjectName(QStringLiteral("reduceToSlider"));
    m_reduceToSlider->setAccessibleName(QStringLiteral("Reduce to"));
    m_reduceToPercent = new QLabel(this);
    m_reduceToPercent->setObjectName(QStringLiteral("reduceToPercent"));
    m_reduceToRow = percentSliderRow(QStringLiteral("Reduce to"), m_reduceToSlider, m_reduceToPercent, this);
    m_reduceToRow->setObjectName(QStringLiteral("reduceToRow"));
    // The slider only shows its value. The written value is stored through change(), and the
    // redraw that follows calls setValue and updates the percentage label.
    connect(m_reduceToSlider, &SettingsTickSlider::valueWritten, this, [this](float value) {
        change([value](AppSettings &s) {
            return assign(s, &AppSettings::duckingVolumeLevel, &AppSettings::setDuckingVolumeLevel, value);
        });
    });
    return section(QStringLiteral("During Recording"), { ducking, m_reduceToRow });
}

QWidget *SettingsView::buildSoundEffects()
{
    m_soundEffectsToggle = toggle(QStringLiteral("Sound effects"), QStringLiteral("soundEffectsToggle"), this);
    QWidget *block
        = column({ m_soundEffectsToggle,
                     caption(QStringLiteral("Plays sounds when recording starts, stops, or is cancelled."), this) },
            8, this);
    connect(m_soundEffectsToggle, &QCheckBox::toggled, this, [this](bool on) {
        change([on](AppSettings &s) {
            return assign(s, &AppSettings::soundEffectsEnabled, &AppSettings::setSoundEffectsEnabled, on);
        });
    });

    // From 0.1 to 1.0 with 10 marks, also 0.1 apart, so snapping lands on 10% … 100%.
    m_volumeSlider = new SettingsTickSlider(0.1f, 1.0f, 10, true, this);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    m_volumeSlider->setAccessibleName(QStringLiteral("Volume"));
    m_volumePercent = new QLabel(this);
    m_volumePercent->setObjectName(QStringLiteral("volumePercent"));
    m_volumeRow = percentSliderRow(QStringLiteral("Volume"), m_volumeSlider, m_volumePercent, this);
    m_volumeRow->setObjectName(QStringLiteral("volumeRow"));
    connect(m_volumeSlider, &SettingsTickSlider::valueWritten, this, [this](float value) {
        change([value](AppSettings &s) {
            return assign(s, &AppSettings::soundEffectsVolume, &AppSettings::setSoundEffectsVolume, value);
        });
    });
    return section(QStringLiteral("Sound Effects"), { block, m_volumeRow });
}

QWidget *SettingsView::buildTranscription()
{
    m_languagePicker = new QComboBox(this);
    m_languagePicker->setObjectName(QStringLiteral("languagePicker"));
    m_languagePicker->setMaxVisibleItems(16);
    // Each item's data is the language code, which both the handler and selectTag compare against.
    for (const TranscriptionLanguage &language : supportedLanguages())
        m_languagePicker->addItem(language.name, language.code);
    connect(m_languagePicker, &QComboBox::activated, this, [this](int index) {
        const QString code = m_languagePicker->itemData(index).toString();
        change([code](AppSettings &s) {
            return assign(s, &AppSettings::transcriptionLanguage, &AppSettings::setTranscriptionLanguage, code);
        });
    });
    QWidget *language = column({ valueRow(QStringLiteral("Language"), m_languagePicker, this),
                                   caption(QStringLiteral("Auto-detect is optimized for English. If you dictate in "
                                                          "another language, select it here for accurate "
                                                          "transcription — otherwise Whisper may translate your "
                                                          "speech to English."),
                                       this) },
        8, this);

    m_autoInsertToggle
        = toggle(QStringLiteral("Auto-insert text after transcription"), QStringLiteral("autoInsertToggle"), this);
    connect(m_autoInsertToggle, &QCheckBox::toggled, this, [this](bool on) {
        change([on](AppSettings &s) {
            return assign(s, &AppSettings::autoInsertText, &AppSettings::setAutoInsertText, on);
        });
    });
    m_showNotificationsToggle
        = toggle(QStringLiteral("Show notifications"), QStringLiteral("showNotificationsToggle"), this);
    connect(m_showNotificationsToggle, &QCheckBox::toggled, this, [this](bool on) {
        change([on](AppSettings &s) {
            return assign(s, &AppSettings::showNotifications, &AppSettings::setShowNotifications, on);
        });
    });
    return section(QStringLiteral("Transcription"), { language, m_autoInsertToggle, m_showNotificationsToggle });
}

QWidget *SettingsView::buildHistory()
{
    // Committed values only (Return, leaving the field, the arrows): typing
    // 250 must not store 2 and 25 on the way. Zero or less would prune every
    // entry, so the fields keep to a sane range.
    auto numberField = [this](const QString &name, int minimum, int maximum) {
        auto *field = new QSpinBox(this);
        field->setObjectName(name);
        field->setRange(minimum, maximum);
        // Without keyboard tracking, valueChanged waits for a commit instead of firing on every
        // keystroke.
        field->setKeyboardTracking(false);
        field->setAlignment(Qt::AlignRight);
        field->setButtonSymbols(QAbstractSpinBox::NoButtons);
        field->setFixedWidth(80);
        return field;
    };
    m_maxHistoryField = numberField(QStringLiteral("maxHistoryField"), minimumHistoryItems, maximumHistoryItems);
    auto storeMaxHistory = [this]() {
        const qint64 value = m_maxHistoryField->value();
        change([value](AppSettings &s) {
            return assign(s, &AppSettings::maxHistoryItems, &AppSettings::setMaxHistoryItems, value);
        });
    };
    // A commit can raise both valueChanged and editingFinished. The second call finds the value
    // already stored, so assign returns false and nothing is saved twice.
    connect(m_maxHistoryField, &QSpinBox::valueChanged, this, storeMaxHistory);
    // A stored value outside the range shows as the nearest limit; committing
    // that shown value must store it, although the field saw no change.
    connect(m_maxHistoryField, &QSpinBox::editingFinished, this, storeMaxHistory);
    m_autoDeleteToggle = toggle(QStringLiteral("Auto-delete old entries"), QStringLiteral("autoDeleteToggle"), this);
    connect(m_autoDeleteToggle, &QCheckBox::toggled, this, [this](bool on) {
        // Turning deletion on stores the default number of days, and turning it off stores
        // nullopt. The redraw that follows shows or hides the days row.
        const std::optional<qint64> days = on ? std::optional<qint64>(defaultDeleteAfterDays) : std::nullopt;
        change([days](AppSettings &s) {
            return assign(s, &AppSettings::autoDeleteAfterDays, &AppSettings::setAutoDeleteAfterDays, days);
        });
    });
    m_deleteAfterField
        = numberField(QStringLiteral("deleteAfterField"), minimumDeleteAfterDays, maximumDeleteAfterDays);
    auto storeDays = [this]() {
        const qint64 value = m_deleteAfterField->value();
        change([value](AppSettings &s) {
            // The row only shows while deletion is on; a store switched off meanwhile stays off.
            if (!s.autoDeleteAfterDays())
                return false;
            return assign(s, &AppSettings::autoDeleteAfterDays, &AppSettings::setAutoDeleteAfterDays,
                std::optional<qint64>(value));
        });
    };
    connect(m_deleteAfterField, &QSpinBox::valueChanged, this, storeDays);
    connect(m_deleteAfterField, &QSpinBox::editingFinished, this, storeDays);
    // Shown only while deletion is on, as set by showSettings.
    m_deleteAfterRow = valueRow(QStringLiteral("Delete after (days)"), m_deleteAfterField, this);
    m_deleteAfterRow->setObjectName(QStringLiteral("deleteAfterRow"));
    return section(QStringLiteral("History"),
        { valueRow(QStringLiteral("Maximum history items"), m_maxHistoryField, this), m_autoDeleteToggle,
            m_deleteAfterRow });
}

QWidget *SettingsView::buildSync()
{
    m_syncToggle = toggle(QStringLiteral("Sync Dictionary via a Shared Folder"), QStringLiteral("syncToggle"), this);
    // Goes through syncToggleChanged, which may leave sync off. The box always ends up showing the
    // dictionary's state.
    connect(m_syncToggle, &QCheckBox::toggled, this, &SettingsView::syncToggleChanged);

    auto *folderRow = new QWidget(this);
    folderRow->setObjectName(QStringLiteral("syncFolderRow"));
    auto *folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(8);
    folderLayout->addWidget(
        PageStyle::label(QStringLiteral("Shared folder"), Theme::Typography::body(), false, folderRow));
    // Shows the folder path, or "None chosen". showSyncFolder sets it with the full path as the
    // tooltip.
    m_syncFolderValue = new OneLineLabel(QString(), folderRow);
    m_syncFolderValue->setObjectName(QStringLiteral("syncFolderValue"));
    m_syncFolderValue->setFont(Theme::Typography::body());
    QPalette secondary = m_syncFolderValue->palette();
    secondary.setColor(QPalette::WindowText, Theme::Colors::secondaryLabel());
    m_syncFolderValue->setPalette(secondary);
    m_syncFolderValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    folderLayout->addWidget(m_syncFolderValue, 1);
    m_syncFolderButton = new QPushButton(folderRow);
    m_syncFolderButton->setObjectName(QStringLiteral("changeSyncFolderButton"));
    // With false, the user changes the folder without turning sync on.
    connect(m_syncFolderButton, &QPushButton::clicked, this, [this]() { chooseSyncFolder(false); });
    folderLayout->addWidget(m_syncFolderButton);
    // Keeps the path and the button text in step when the folder is changed from anywhere.
    connect(&m_dictionary, &DictionaryService::sharedFolderChanged, this, &SettingsView::showSyncFolder);
    showSyncFolder();

    return section(QStringLiteral("Sync"),
        { column(
            { m_syncToggle,
                caption(QStringLiteral("Dictionary syncs with every computer that uses the same shared folder."), this),
                folderRow },
            8, this) });
}

QWidget *SettingsView::buildApp()
{
    m_openOnLaunchToggle = toggle(QStringLiteral("Open window on launch"), QStringLiteral("openOnLaunchToggle"), this);
    // Stored at once like every other row: leaving the page must not lose it.
    connect(m_openOnLaunchToggle, &QCheckBox::toggled, this, [this](bool on) {
        change(
            [on](AppSettings &s) { return assign(s, &AppSettings::openOnLaunch, &AppSettings::setOpenOnLaunch, on); });
    });
    m_launchAtLoginToggle = toggle(QStringLiteral("Launch at login"), QStringLiteral("launchAtLoginToggle"), this);
    // Not stored directly. toggleLaunchAtLogin first asks the login service and stores the setting
    // only if that succeeds.
    connect(m_launchAtLoginToggle, &QCheckBox::toggled, this, &SettingsView::toggleLaunchAtLogin);
    return section(QStringLiteral("App"), { m_openOnLaunchToggle, m_launchAtLoginToggle });
}

QWidget *SettingsView::buildAdvanced()
{
    m_preserveClipboardToggle
        = toggle(QStringLiteral("Preserve clipboard contents"), QStringLiteral("preserveClipboardToggle"), this);
    connect(m_preserveClipboardToggle, &QCheckBox::toggled, this, [this](bool on) {
        change([on](AppSettings &s) {
            return assign(s, &AppSettings::preserveClipboard, &AppSettings::setPreserveClipboard, on);
        });
    });
    m_restorationDelayPicker = new QComboBox(this);
    m_restorationDelayPicker->setObjectName(QStringLiteral("restorationDelayPicker"));
    m_restorationDelayPicker->setFixedWidth(80);
    for (const DelayOption &option : delayOptions)
        m_restorationDelayPicker->addItem(QString::fromLatin1(option.label), option.milliseconds);
    connect(m_restorationDelayPicker, &QComboBox::activated, this, [this](int index) {
        const qint64 milliseconds = m_restorationDelayPicker->itemData(index).toLongLong();
        change([milliseconds](AppSettings &s) {
            return assign(s, &AppSettings::clipboardRestorationDelayMs, &AppSettings::setClipboardRestorationDelayMs,
                milliseconds);
        });
    });
    // Shown only while clipboard preserving is on; showSettings toggles it.
    m_restorationDelayBlock = column(
        { valueRow(QStringLiteral("Restoration delay"), m_restorationDelayPicker, this),
            caption(QStringLiteral("Your original clipboard is restored after this delay. If you paste shortly after "
                                   "dictating and get the transcription instead of what you had copied before, "
                                   "increase this."),
                this) },
        8, this);
    m_restorationDelayBlock->setObjectName(QStringLiteral("restorationDelayBlock"));
    return section(QStringLiteral("Advanced"),
        { column({ m_preserveClipboardToggle,
                     caption(QStringLiteral("Restores your original clipboard after insertion. Turn off to keep "
                                            "transcription in clipboard."),
                         this) },
              8, this),
            m_restorationDelayBlock });
}

QWidget *SettingsView::buildRecordings()
{
    m_keepAudioToggle = toggle(QStringLiteral("Keep audio recordings"), QStringLiteral("keepAudioToggle"), this);
    connect(m_keepAudioToggle, &QCheckBox::toggled, this, [this](bool on) {
        change([on](AppSettings &s) {
            return assign(s, &AppSettings::keepAudioFiles, &AppSettings::setKeepAudioFiles, on);
        });
    });
    // Shows "None" at first. refreshRecordingsInfo fills in the count and size each time the page
    // appears.
    m_savedRecordingsValue = PageStyle::label(QStringLiteral("None"), Theme::Typography::body(), true, this);
    m_savedRecordingsValue->setObjectName(QStringLiteral("savedRecordingsValue"));
    m_purgeButton = new QPushButton(QStringLiteral("Delete All Recordings"), this);
    m_purgeButton->setObjectName(QStringLiteral("deleteAllRecordingsButton"));
    m_purgeButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(Theme::Colors::red().name()));
    // askToPurge refuses while the button is disabled or a dialog is already open.
    connect(m_purgeButton, &QPushButton::clicked, this, &SettingsView::askToPurge);
    auto *buttonRow = new QWidget(this);
    auto *buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(m_purgeButton);
    buttonLayout->addStretch(1);
    return section(QStringLiteral("Recordings"),
        { m_keepAudioToggle,
            caption(
                QStringLiteral("When on, recordings are saved on this computer. When off, each recording is deleted "
                               "right after it's transcribed."),
                this),
            valueRow(QStringLiteral("Saved recordings"), m_savedRecordingsValue, this), buttonRow });
}

QWidget *SettingsView::buildSomethingNotWorking()
{
    auto *holder = new QWidget(this);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *question = new QHBoxLayout;
    question->setSpacing(5);
    QLabel *questionText = caption(QStringLiteral("Mic stuck or dictation failing for no clear reason?"), holder);
    // Without wrapping, the info icon stays right after the question.
    questionText->setWordWrap(false);
    question->addWidget(questionText);
    m_resetInfoIcon = PageStyle::symbol(QStringLiteral("info.circle"), 12, holder);
    m_resetInfoIcon->setObjectName(QStringLiteral("resetInfoIcon"));
    // WA_Hover together with the event filter on the page makes entering and leaving the icon show
    // and hide the popover.
    m_resetInfoIcon->setAttribute(Qt::WA_Hover);
    m_resetInfoIcon->installEventFilter(this);
    question->addWidget(m_resetInfoIcon);
    question->addStretch(1);
    layout->addLayout(question);

    auto *buttonLine = new QHBoxLayout;
    buttonLine->setSpacing(6);
    m_resetButton = PageStyle::button(QStringLiteral("Reset Audio System"), QStringLiteral("arrow.clockwise.circle"),
        PageStyle::ControlSize::regular, holder);
    m_resetButton->setObjectName(QStringLiteral("resetAudioButton"));
    // showResetState finds the spinner again by this object name, so the name must not change.
    auto *spinner = new BusySpinner(holder);
    spinner->setObjectName(QStringLiteral("resetSpinner"));
    spinner->hide();
    buttonLine->addWidget(spinner);
    buttonLine->addWidget(m_resetButton);
    buttonLine->addStretch(1);
    layout->addLayout(buttonLine);
    connect(m_resetButton, &QPushButton::clicked, this, &SettingsView::askToResetAudio);

    m_resetResultLabel = caption(QString(), holder);
    m_resetResultLabel->setObjectName(QStringLiteral("resetAudioResult"));
    m_resetResultLabel->hide();
    layout->addWidget(m_resetResultLabel);

    // The popover: a window of its own, so it may reach past the page's edge.
    m_resetInfoPopover = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    m_resetInfoPopover->setObjectName(QStringLiteral("resetInfoPopover"));
    m_resetInfoPopover->setFrameShape(QFrame::StyledPanel);
    // The width is fixed; adjustSize in setResetInfoShown takes the height from the wrapped text.
    m_resetInfoPopover->setFixedWidth(300);
    auto *popoverLayout = new QVBoxLayout(m_resetInfoPopover);
    popoverLayout->setContentsMargins(14, 14, 14, 14);
    QLabel *popoverText
        = PageStyle::label(audioResetInfoText, Theme::Typography::subheadline(), false, m_resetInfoPopover);
    popoverText->setWordWrap(true);
    popoverLayout->addWidget(popoverText);
    m_resetInfoPopover->hide();

    return section(QStringLiteral("Something not working?"), { holder });
}

// ---------------------------------------------------------------- state

void SettingsView::change(const std::function<bool(AppSettings &)> &apply)
{
    // Applies one edit to freshly loaded settings rather than to m_settings, so a value another
    // part stored in the meantime is not overwritten by the page's older copy. apply reports
    // whether it changed anything, and only then are the settings saved and logged. In every case
    // the page takes the fresh copy and redraws, so an edit that changes nothing still shows what
    // is stored.
    AppSettings fresh = AppSettings::load();
    if (apply(fresh)) {
        fresh.save();
        SystemLog::write(QStringLiteral("✅ Settings saved"));
    }
    m_settings = fresh;
    showSettings();
}

void SettingsView::reloadSettings()
{
    // Takes whatever is stored now, dropping the page's copy, and redraws.
    m_settings = AppSettings::load();
    showSettings();
}

void SettingsView::showSettings()
{
    // Writes every control from m_settings. Pickers go through selectTag, and boxes and number
    // fields are set under QSignalBlocker, so a redraw never loops back into change().
    const AppSettings &s = m_settings;

    // The microphone list is filled by loadMicrophones(); only the choice is shown here.
    {
        const std::optional<QString> id = s.selectedMicrophoneID();
        // A stored microphone that is not in the list shows as its id followed by "(not
        // connected)". System Default passes an invalid tag, which always matches the first item.
        selectTag(m_microphonePicker, id ? QVariant(*id) : QVariant(),
            id ? QStringLiteral("%1 (not connected)").arg(*id) : QString());
    }
    m_levelBar->setSelectedMicrophoneID(s.selectedMicrophoneID());

    // An unknown mode shows its raw string as an extra item.
    selectTag(m_duckingPicker, rawValue(s.audioDuckingMode()), rawValue(s.audioDuckingMode()));
    // The reduce-to slider matters only when the mode is lower, so it is shown only then.
    m_reduceToRow->setVisible(s.audioDuckingMode() == AudioDuckingMode::lower);
    m_reduceToSlider->setValue(s.duckingVolumeLevel());
    m_reduceToPercent->setText(SettingsTickSlider::percentText(s.duckingVolumeLevel()));

    {
        const QSignalBlocker block(m_soundEffectsToggle);
        m_soundEffectsToggle->setChecked(s.soundEffectsEnabled());
    }
    m_volumeRow->setVisible(s.soundEffectsEnabled());
    m_volumeSlider->setValue(s.soundEffectsVolume());
    m_volumePercent->setText(SettingsTickSlider::percentText(s.soundEffectsVolume()));

    selectTag(m_languagePicker, s.transcriptionLanguage(),
        QStringLiteral("Unknown language (%1)").arg(s.transcriptionLanguage()));
    // Each box and its stored value, set under its own blocker. The auto-delete box is on whenever
    // a number of days is stored.
    for (auto [box, on] : { std::pair { m_autoInsertToggle, s.autoInsertText() },
             std::pair { m_showNotificationsToggle, s.showNotifications() },
             std::pair { m_autoDeleteToggle, s.autoDeleteAfterDays().has_value() },
             std::pair { m_openOnLaunchToggle, s.openOnLaunch() },
             std::pair { m_preserveClipboardToggle, s.preserveClipboard() },
             std::pair { m_keepAudioToggle, s.keepAudioFiles() } }) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
    {
        const QSignalBlocker block(m_maxHistoryField);
        // Clamped into the field's range. For example, a stored value below minimumHistoryItems
        // shows as that minimum, and the editingFinished connection lets a commit store it.
        m_maxHistoryField->setValue(
            static_cast<int>(std::clamp<qint64>(s.maxHistoryItems(), minimumHistoryItems, maximumHistoryItems)));
    }
    m_deleteAfterRow->setVisible(s.autoDeleteAfterDays().has_value());
    {
        const QSignalBlocker block(m_deleteAfterField);
        // With deletion off, the field shows the default days, which is the same value that
        // turning deletion on stores.
        m_deleteAfterField->setValue(static_cast<int>(std::clamp<qint64>(
            s.autoDeleteAfterDays().value_or(defaultDeleteAfterDays), minimumDeleteAfterDays, maximumDeleteAfterDays)));
    }
    m_restorationDelayBlock->setVisible(s.preserveClipboard());
    // A delay that is not among the options shows as, for example, "1200 ms".
    selectTag(m_restorationDelayPicker, s.clipboardRestorationDelayMs(),
        QStringLiteral("%1 ms").arg(s.clipboardRestorationDelayMs()));

    // Asks the login service anew rather than reading the stored flag.
    showLaunchAtLogin();
}

void SettingsView::showEvent(QShowEvent *event)
{
    // The base handler runs first, then every part is refreshed from its source.
    QWidget::showEvent(event);
    // Other parts of the program may have stored settings while the page was hidden.
    reloadSettings();
    showSyncState();
    loadMicrophones();
    refreshRecordingsInfo();
}

void SettingsView::loadMicrophones()
{
    QList<Microphone> found;
    const std::shared_ptr<AudioSystem> audio = Platform::servicePtr<AudioSystem>();
    // Each device's name serves as its id. The shown text is its description, or the name when the
    // description is empty. Without an audio service the list stays empty, leaving only System
    // Default.
    for (const AudioDevice &device : audio ? audio->microphones() : QList<AudioDevice>())
        found.append({ device.name, device.description.isEmpty() ? device.name : device.description });
    m_availableMicrophones = found;
    SystemLog::write(QStringLiteral("🎤 Found %1 audio input devices (filtered aggregate devices)")
                         .arg(m_availableMicrophones.size()));

    // Clearing and refilling under a blocker raises no activated signal, so rebuilding the list
    // does not store anything. selectTag then picks the stored choice again, or adds it as not
    // connected.
    const QSignalBlocker block(m_microphonePicker);
    m_microphonePicker->clear();
    m_microphonePicker->addItem(QStringLiteral("System Default"), QVariant());
    for (const Microphone &microphone : m_availableMicrophones)
        m_microphonePicker->addItem(microphone.name, microphone.id);
    const std::optional<QString> id = m_settings.selectedMicrophoneID();
    selectTag(m_microphonePicker, id ? QVariant(*id) : QVariant(),
        id ? QStringLiteral("%1 (not connected)").arg(*id) : QString());
}

void SettingsView::refreshRecordingsInfo()
{
    // The count and size are kept for the purge button's enabled state and the text of the purge
    // dialog.
    m_recordingsCount = AudioStorageManager::recordingCount();
    m_recordingsSize = AudioStorageManager::formattedTotalSize();
    // For example, a count of 3 reads "3 files · " followed by the formatted total size.
    m_savedRecordingsValue->setText(m_recordingsCount == 0
            ? QStringLiteral("None")
            : QStringLiteral("%1 files · %2").arg(m_recordingsCount).arg(m_recordingsSize));
    updatePurgeButton();
}

void SettingsView::microphoneChanged(const std::optional<QString> &newValue)
{
    // Logs the choice by its shown name, looked up among the listed devices ("Unknown" if it is
    // gone), and then stores it through change().
    if (!newValue) {
        SystemLog::write(QStringLiteral("🎤 [Settings] Microphone set to System Default"));
    } else {
        QString name = QStringLiteral("Unknown");
        for (const Microphone &microphone : m_availableMicrophones) {
            if (microphone.id == *newValue) {
                name = microphone.name;
                break;
            }
        }
        SystemLog::write(QStringLiteral("🎤 [Settings] Microphone selected: ") + name);
        SystemLog::write(QStringLiteral("🎤 [Settings] Microphone UID: ") + *newValue);
        // Only a check for the log: the recorder looks the name up again when it starts.
        const std::shared_ptr<AudioSystem> audio = Platform::servicePtr<AudioSystem>();
        const std::optional<AudioDevice> device = audio ? audio->sourceNamed(*newValue) : std::nullopt;
        // A monitor source counts as not found for this log line.
        if (!device || device->isMonitor)
            SystemLog::write(
                QStringLiteral("⚠️ [Settings] WARNING: Could not translate mic UID to CoreAudio device ID!"));
        else
            SystemLog::write(QStringLiteral("✅ [Settings] Mic validated - CoreAudio device ID: %1").arg(device->index));
    }
    change([newValue](AppSettings &s) {
        return assign(s, &AppSettings::selectedMicrophoneID, &AppSettings::setSelectedMicrophoneID, newValue);
    });
}

// ---------------------------------------------------------------- sync and login item

void SettingsView::syncToggleChanged(bool on)
{
    // There are four outcomes. Off disables sync at once. With no folder, the chooser opens and
    // turns sync on afterwards. With an empty dictionary, sync is enabled with merge, as there are
    // no local entries to lose. Otherwise a dialog asks whether to merge or replace. Every path
    // calls showSyncState, so the box shows the dictionary's state rather than the click.
    if (!on) {
        m_dictionary.disableICloudSync();
        showSyncState();
        return;
    }
    if (m_dictionary.sharedFolder().isEmpty()) {
        // Sync needs a folder the other computers see; it stays off until one is chosen.
        showSyncState();
        chooseSyncFolder(true);
        return;
    }
    if (m_dictionary.entries().isEmpty()) {
        m_dictionary.enableICloudSync(DictionaryService::SyncEnableMode::merge);
        showSyncState();
        return;
    }
    // Kept for the dialog text, read when the dialog is built.
    m_syncPreviewLocalCount = m_dictionary.localEntryCount();
    // Nothing is on until the user chooses.
    showSyncState();
    // While a dialog is still open no second one is built; the box has already been set back
    // above.
    if (m_syncDialog)
        return;
    QMessageBox *box = confirmation(QStringLiteral("syncModeDialog"), QStringLiteral("Enable Shared Folder Sync"),
        QStringLiteral("You have %1 entries on this device.\n\nMerge: Keep everything on this device AND download "
                       "from the shared folder.\n\nDiscard Local: DELETE everything on this device and download from "
                       "the shared folder instead.")
            .arg(m_syncPreviewLocalCount),
        this);
    box->setIcon(QMessageBox::Question);
    QPushButton *merge = box->addButton(QStringLiteral("Merge (Recommended)"), QMessageBox::AcceptRole);
    QPushButton *discard
        = box->addButton(QStringLiteral("Discard Local, Use Shared Folder"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    merge->setObjectName(QStringLiteral("mergeButton"));
    discard->setObjectName(QStringLiteral("discardLocalButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box->setDefaultButton(merge);
    box->setEscapeButton(cancel);
    // Cancel or Escape enables nothing, so showSyncState sets the box back to off. Merge and
    // Discard call enableICloudSync with their mode.
    connect(box, &QMessageBox::buttonClicked, this, [this, merge, discard](QAbstractButton *clicked) {
        if (clicked == merge)
            m_dictionary.enableICloudSync(DictionaryService::SyncEnableMode::merge);
        else if (clicked == discard)
            m_dictionary.enableICloudSync(DictionaryService::SyncEnableMode::replaceLocal);
        showSyncState();
    });
    m_syncDialog = box;
    box->open();
}

void SettingsView::showSyncState()
{
    // Blocked, so setting the box does not call syncToggleChanged again.
    const QSignalBlocker block(m_syncToggle);
    m_syncToggle->setChecked(m_dictionary.iCloudSyncEnabled());
}

void SettingsView::chooseSyncFolder(bool thenTurnOn)
{
    // Only one chooser opens at a time. The callback clears the flag.
    if (m_choosingSyncFolder)
        return;
    m_choosingSyncFolder = true;
    const QString current = m_dictionary.sharedFolder();
    // Starts in the current folder if it is still a directory, otherwise in the home folder.
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : QDir::homePath();
    // The chooser may answer after the page is gone. The guarded pointer turns that late answer
    // into a no-op.
    QPointer<SettingsView> self(this);
    FolderChooser::choose(
        this, QStringLiteral("Choose the Shared Folder"), start, [self, thenTurnOn](const QString &folder) {
            if (!self)
                return;
            self->m_choosingSyncFolder = false;
            // An empty result means no folder was chosen, and the current one stays.
            if (!folder.isEmpty())
                self->m_dictionary.setSharedFolder(folder);
            // With thenTurnOn, a folder that is now set sends the flow back into
            // syncToggleChanged(true), which goes on to the dictionary checks. Otherwise the box
            // just shows the current state.
            if (thenTurnOn && !self->m_dictionary.sharedFolder().isEmpty() && !self->m_dictionary.iCloudSyncEnabled())
                self->syncToggleChanged(true);
            else
                self->showSyncState();
        });
}

void SettingsView::showSyncFolder()
{
    const QString folder = m_dictionary.sharedFolder();
    // The tooltip holds the full path, which a one-line label may not have room to show.
    m_syncFolderValue->setText(folder.isEmpty() ? QStringLiteral("None chosen") : folder);
    m_syncFolderValue->setToolTip(folder);
    m_syncFolderButton->setText(folder.isEmpty() ? QStringLiteral("Choose…") : QStringLiteral("Change…"));
}

void SettingsView::toggleLaunchAtLogin(bool on)
{
    try {
        // If the login service throws, the failure is logged, the box is set back from the
        // service, and nothing is stored.
        if (on)
            LaunchAtLoginService::shared().enable();
        else
            LaunchAtLoginService::shared().disable();
    } catch (const LoginItem::Error &error) {
        SystemLog::write(QStringLiteral("🔴 Failed to toggle launch at login: ") + error.localizedDescription());
        showLaunchAtLogin();
        return;
    }
    // Stored at once: leaving the page must not lose it.
    change([on](AppSettings &s) { return assign(s, &AppSettings::launchAtLogin, &AppSettings::setLaunchAtLogin, on); });
}

void SettingsView::showLaunchAtLogin()
{
    // The outcome, not the click: asked anew every time.
    const QSignalBlocker block(m_launchAtLoginToggle);
    // Set from what the service reports, so a failed change shows the real state.
    m_launchAtLoginToggle->setChecked(LaunchAtLoginService::shared().isEnabled());
}

// ---------------------------------------------------------------- recordings

bool SettingsView::dictationUnderWay() const
{
    // The extra check is optional, and an empty one adds nothing.
    return m_recordingState.isRecording() || m_recordingState.isTranscribing()
        || (m_dictationUnderWay && m_dictationUnderWay());
}

void SettingsView::updatePurgeButton()
{
    // A running dictation's recording and its upload live in the folder too.
    const bool dictating = dictationUnderWay();
    // For example, 3 saved recordings and nothing running enable the button. No recordings, or any
    // dictation under way, disable it.
    m_purgeButton->setEnabled(m_recordingsCount != 0 && !dictating);
    // Between the recording and the upload no flag changes to tell when the
    // dictation lets go of its files: look again shortly.
    if (dictating && !m_recordingState.isRecording() && !m_recordingState.isTranscribing())
        QTimer::singleShot(250, this, &SettingsView::updatePurgeButton);
    m_purgeButton->setToolTip(
        dictating ? QStringLiteral("Available once the current dictation has finished.") : QString());
    // A purge dialog that is open when a dictation starts is rejected, so its Delete can no longer
    // be clicked.
    if (dictating && m_purgeDialog)
        m_purgeDialog->reject();
}

void SettingsView::askToPurge()
{
    // Ignores a click while a dialog is tracked or while the button is disabled.
    if (m_purgeDialog || !m_purgeButton->isEnabled())
        return;
    QMessageBox *box = confirmation(QStringLiteral("purgeDialog"), QStringLiteral("Delete All Recordings?"),
        QStringLiteral(
            "This permanently deletes all %1 saved recordings (%2) from this computer. Your transcription text "
            "history is not affected.")
            .arg(m_recordingsCount)
            .arg(m_recordingsSize),
        this);
    QPushButton *remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    remove->setObjectName(QStringLiteral("deleteButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Cancel is both the default and the Escape button, so Return and Escape never delete
    // anything.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Only Delete purges. Closing the box any other way just discards it.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton *clicked) {
        if (clicked == remove)
            purgeRecordings();
    });
    m_purgeDialog = box;
    box->open();
}

void SettingsView::purgeRecordings()
{
    // A dictation that began while the dialog was open, or is between its
    // recording and its upload, keeps its files.
    if (dictationUnderWay()) {
        refreshRecordingsInfo();
        return;
    }
    // Runs only after the dictation check above comes back false. The refresh then shows the new
    // count and disables the button if nothing is left.
    const qint64 removed = AudioStorageManager::purgeAllRecordings();
    SystemLog::write(QStringLiteral("🗑️ [Settings] Purged %1 recordings").arg(removed));
    refreshRecordingsInfo();
}

// ---------------------------------------------------------------- audio reset

void SettingsView::askToResetAudio()
{
    // No second dialog while one is open, and none while a reset runs here or elsewhere.
    if (m_resetDialog || isResettingAudio())
        return;
    QMessageBox *box = confirmation(QStringLiteral("resetAudioDialog"), QStringLiteral("Reset Audio System?"),
        QStringLiteral("This restarts your sound server (about 1 second) to clear a stuck microphone. Audio in all "
                       "apps will glitch briefly."),
        this);
    QPushButton *reset = box->addButton(QStringLiteral("Reset"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    reset->setObjectName(QStringLiteral("resetButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, reset](QAbstractButton *clicked) {
        if (clicked == reset)
            resetAudioSystem();
    });
    m_resetDialog = box;
    box->open();
}

void SettingsView::resetAudioSystem()
{
    if (isResettingAudio())
        return;
    // Sets the busy flag and clears the last result before the call, so the button and the message
    // show the running state at once.
    m_isResettingAudio = true;
    m_resetAudioResult.reset();
    showResetState();
    // The restart may take up to a minute; the page may be gone by then.
    AudioSystemReset::resetCoreAudio([page = QPointer<SettingsView>(this)](std::exception_ptr error) {
        if (page)
            page->resetFinished(error);
    });
}

void SettingsView::resetFinished(std::exception_ptr error)
{
    // Clears the busy flag first, so showResetState at the end enables the button again.
    m_isResettingAudio = false;
    // Success shows a hint to try again. A cancelled reset clears the message, which hides the
    // label. Any other failure shows "Couldn't reset: " followed by its description.
    if (!error) {
        m_resetAudioResult = QStringLiteral("✓ Audio system reset. Try dictating again.");
    } else {
        try {
            std::rethrow_exception(error);
        } catch (const AudioSystemReset::ResetError &failure) {
            if (failure.kind() == AudioSystemReset::ResetError::Kind::cancelled)
                m_resetAudioResult.reset();
            else
                m_resetAudioResult = QStringLiteral("Couldn't reset: ") + failure.localizedDescription();
        } catch (const AdminRunnerError &failure) {
            m_resetAudioResult = QStringLiteral("Couldn't reset: ") + failure.localizedDescription();
        } catch (const std::exception &failure) {
            m_resetAudioResult = QStringLiteral("Couldn't reset: ") + QString::fromUtf8(failure.what());
        }
    }
    showResetState();
}

void SettingsView::showResetState()
{
    // While busy, the button is disabled, reads "Resetting…", loses its icon and shows the
    // spinner. Otherwise it gets its icon back.
    const bool resetting = isResettingAudio();
    m_resetButton->setEnabled(!resetting);
    m_resetButton->setText(resetting ? QStringLiteral("Resetting…") : QStringLiteral("Reset Audio System"));
    if (resetting)
        m_resetButton->setIcon(QIcon());
    else
        m_resetButton->setIcon(Icons::pixmap(QStringLiteral("arrow.clockwise.circle"), 14,
            m_resetButton->palette().color(QPalette::ButtonText), m_resetButton->devicePixelRatioF()));
    if (auto *spinner = findChild<QWidget *>(QStringLiteral("resetSpinner")))
        spinner->setVisible(resetting);
    // The label shows only when there is a result, so a cleared result hides it.
    m_resetResultLabel->setText(m_resetAudioResult.value_or(QString()));
    m_resetResultLabel->setVisible(m_resetAudioResult.has_value());
}

void SettingsView::setResetInfoShown(bool shown)
{
    // The popover is null once the destructor has deleted it.
    if (!m_resetInfoPopover)
        return;
    if (!shown) {
        m_resetInfoPopover->hide();
        return;
    }
    // Sizes the popover to its text, then centres it 4 pixels below the icon's bottom edge. For
    // example, a 12×12 icon at global (500, 200) gives below = (506, 212), so the 300-wide popover
    // moves to (356, 216).
    m_resetInfoPopover->adjustSize();
    const QPoint below = m_resetInfoIcon->mapToGlobal(QPoint(m_resetInfoIcon->width() / 2, m_resetInfoIcon->height()));
    m_resetInfoPopover->move(below.x() - m_resetInfoPopover->width() / 2, below.y() + 4);
    m_resetInfoPopover->show();
}

bool SettingsView::eventFilter(QObject *watched, QEvent *event)
{
    // Hide also hides the popover, because an icon that disappears gets no Leave event. The event
    // is always passed on, never consumed.
    if (watched == m_resetInfoIcon) {
        if (event->type() == QEvent::Enter)
            setResetInfoShown(true);
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
            setResetInfoShown(false);
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- permissions

void SettingsView::reRequestMicrophoneAccess()
{
    Permissions &permissions = Platform::service<Permissions>();
    using Status = Permissions::MicrophoneStatus;
    // The status is compared as an int, so a value not named in the cases reaches the default
    // branch.
    const int status = static_cast<int>(permissions.microphoneStatus());
    switch (status) {
    case static_cast<int>(Status::notDetermined):
        // The answer may come after the page is gone.
        permissions.requestMicrophoneAccess([page = QPointer<SettingsView>(this)](bool granted) {
            if (!page)
                return;
            page->setRepairMessage(granted
                    ? QStringLiteral("Microphone access granted.")
                    : QStringLiteral("The sound server does not answer. Start PulseAudio or PipeWire, then try again."));
        });
        break;
    case static_cast<int>(Status::restricted):
    case static_cast<int>(Status::denied): {
        Workspace &workspace = Platform::service<Workspace>();
        QString message = QStringLiteral("Zembra cannot reach the sound server. Check that PulseAudio or PipeWire runs "
                                         "and that your microphone is listed among the input devices, then come back "
                                         "to Zembra.");
        // If the settings link cannot be opened, the advice for that link is added to the message.
        // Trimming removes the trailing space when the advice is empty.
        if (!workspace.openURL(microphonePrivacyURL))
            message += QLatin1Char(' ') + workspace.settingsToolAdvice(microphonePrivacyURL);
        setRepairMessage(message.trimmed());
        break;
    }
    case static_cast<int>(Status::authorized):
        setRepairMessage(QStringLiteral("Microphone access is already granted. ✓"));
        break;
    default:
        setRepairMessage(QStringLiteral("Unknown microphone state. Check the sound server's input settings."));
        break;
    }
}

void SettingsView::checkTypingSupport()
{
    // The answer of the permission check decides which of the two messages is shown.
    if (Platform::service<Permissions>().isAccessibilityTrusted()) {
        setRepairMessage(QStringLiteral("Zembra can type into other apps: the X server offers the XTEST extension. ✓"));
        return;
    }
    setRepairMessage(QStringLiteral("Zembra cannot type into other apps: this session has no X server with the XTEST "
                                    "extension, and no settings panel adds it. Log in to an X11 or XWayland session "
                                    "whose X server offers XTEST."));
}

void SettingsView::openSoundInputSettings()
{
    Workspace &workspace = Platform::service<Workspace>();
    const bool opened = workspace.openURL(soundInputURL);
    // On success the advice is emptied and hidden. On failure it shows the workspace's advice for
    // the sound settings link.
    m_soundSettingsAdvice->setText(opened ? QString() : workspace.settingsToolAdvice(soundInputURL));
    m_soundSettingsAdvice->setVisible(!opened);
}

void SettingsView::setRepairMessage(const QString &message)
{
    // Each call replaces the last message and leaves the label shown.
    m_repairMessage = message;
    m_repairMessageLabel->setText(message);
    m_repairMessageLabel->show();
}

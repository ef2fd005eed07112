/*
 * Builds the shared layout that every onboarding page uses, plus the small self-painting widgets
 * inside it. `build` stacks a column on the given view: icon circle, title, subtitle, progress
 * dots, a fixed-height content band and an empty button row. Stretches above and below keep that
 * column vertically centred. Callers get the parts back in a `Page` and add their own buttons to
 * its row. The text, button and instruction helpers wrap `PageStyle` factories with the fonts and
 * alignment the pages share, and the icon circle and dots repaint only through `setIcon` and
 * `setStep`.
 */
#include "onboarding/OnboardingPageKit.h"

#include "ui/Icons.h"
#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

OnboardingIconCircle::OnboardingIconCircle(const QString &iconName, const QColor &colour, QWidget *parent)
    : QWidget(parent)
    , m_iconName(iconName)
    , m_colour(colour)
{
    setObjectName(QStringLiteral("onboardingIcon"));
    // The size is fixed at the diameter so the circle, drawn over the whole widget rect, is never
    // stretched or clipped by a layout.
    setFixedSize(diameter, diameter);
}

void OnboardingIconCircle::setIcon(const QString &iconName, const QColor &colour)
{
    // Returning early when nothing changed spares a repaint when a page sets the same icon again.
    if (iconName == m_iconName && colour == m_colour)
        return;
    m_iconName = iconName;
    m_colour = colour;
    update();
}

void OnboardingIconCircle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PaintKit::withOpacity(m_colour, 0.15));
    painter.drawEllipse(QRectF(0, 0, diameter, diameter));
    // Centres the symbol in the circle: (100 − 44) / 2 = 28 pixels in from the top and left.
    const double offset = (diameter - symbolSize) / 2.0;
    Icons::paint(painter, m_iconName, QRectF(offset, offset, symbolSize, symbolSize), m_colour);
}

OnboardingProgressDots::OnboardingProgressDots(OnboardingStep step, QWidget *parent)
    : QWidget(parent)
    , m_step(step)
{
    setObjectName(QStringLiteral("onboardingProgressDots"));
    // The width fits the dots exactly. The eight steps minus `complete` give a count of 7, so the
    // widget is 7 × 8 + 6 × 8 = 104 pixels wide and 8 high.
    const int count = static_cast<int>(dottedSteps().size());
    setFixedSize(count * dotSize + (count - 1) * spacing, dotSize);
}

void OnboardingProgressDots::setStep(OnboardingStep step)
{
    // Unlike `setIcon`, this has no equality check, so every call schedules a repaint.
    m_step = step;
    update();
}

QList<OnboardingStep> OnboardingProgressDots::dottedSteps()
{
    QList<OnboardingStep> steps = OnboardingSteps::all();
    // Because `complete` has no dot, on the complete page, whose raw value 7 is above every dotted
    // step, all seven dots draw solid.
    steps.removeAll(OnboardingStep::complete);
    return steps;
}

bool OnboardingProgressDots::isFilled(OnboardingStep dotted, OnboardingStep current)
{
    // The comparison is by raw value. For example, with current = accessibility (3), welcome,
    // microphone, microphoneSuccess and accessibility are solid, and the last three dots are
    // faint.
    return OnboardingSteps::raw(dotted) <= OnboardingSteps::raw(current);
}

void OnboardingProgressDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The label colour rather than plain white: white dots vanish on a light card.
    const QColor solid = Theme::Colors::primaryLabel();
    int x = 0;
    for (OnboardingStep step : dottedSteps()) {
        painter.setBrush(isFilled(step, m_step) ? solid : PaintKit::withOpacity(solid, 0.3));
        painter.drawEllipse(QRectF(x, 0, dotSize, dotSize));
        // Advances by 8 + 8 = 16, so dots start at x = 0, 16, 32 …, which matches the width fixed
        // in the constructor.
        x += dotSize + spacing;
    }
}

OnboardingContentArea::OnboardingContentArea(QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingContentArea"));
    // A fixed height with expanding width keeps the band 160 pixels tall whatever it holds, so the
    // dots above it and the buttons below stay at the same height on every page.
    setFixedHeight(bandHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The equal stretches above and below centre the content vertically; with null content the
    // band is just empty space.
    layout->addStretch(1);
    if (content) {
        // Reparenting makes the band the content's owner, so the content is deleted with the band.
        content->setParent(this);
        layout->addWidget(content, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

namespace OnboardingPageKit {

QLabel *text(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    QLabel *label = PageStyle::label(text, font, secondary, parent);
    // Centred and top-aligned, so wrapped text grows downward from its first line.
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

QPushButton *borderedButton(const QString &text, QWidget *parent)
{
    return PageStyle::button(text, QString(), PageStyle::ControlSize::large, parent);
}

QPushButton *prominentButton(const QString &text, QWidget *parent)
{
    QPushButton *button = PageStyle::button(text, QString(), PageStyle::ControlSize::large, parent);
    // The other shades derive from the accent: hover is 10 % lighter, the focus border 40 %
    // darker, and the disabled background keeps the accent at 40 % opacity, written as #AARRGGBB
    // so the alpha reaches the style sheet.
    const QColor accent = PageStyle::accentColour();
    // The border is always there, so the focus ring does not squeeze the caption.
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 0 16px; color: white; background: %1;"
                                         " border: 2px solid %1; border-radius: 6px; }"
                                         "QPushButton:hover { background: %2; border-color: %2; }"
                                         "QPushButton:focus { border-color: %3; }"
                                         "QPushButton:disabled { color: rgba(255,255,255,0.6); background: %4;"
                                         " border-color: transparent; }")
                              .arg(accent.name(), accent.lighter(110).name(), accent.darker(140).name(),
                                  PaintKit::withOpacity(accent, 0.4).name(QColor::HexArgb)));
    return button;
}

QWidget *instructions(const QString &header, const QStringList &rows, QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("onboardingInstructions"));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The header is placed flush left in the block even though `text()` centres a label's own
    // text.
    layout->addWidget(text(header, Theme::Typography::systemFont(12, QFont::Medium), true, block), 0, Qt::AlignLeft);
    auto *list = new QVBoxLayout;
    list->setSpacing(5);
    for (int i = 0; i < rows.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        // Numbering starts at 1, so row index 0 gets "1.". The number sits at stretch 0 and the
        // row text at stretch 1 takes the rest of the width.
        row->addWidget(text(QString::number(i + 1) + QLatin1Char('.'), Theme::Typography::systemFont(12, QFont::Medium),
                           true, block),
            0, Qt::AlignTop);
        QLabel *line = text(rows.at(i), Theme::Typography::systemFont(12), true, block);
        // Overrides the centred alignment from `text()`, so the wrapped lines of a row start flush
        // left.
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(line, 1, Qt::AlignTop);
        list->addLayout(row);
    }
    layout->addLayout(list);
    return block;
}

Page build(QWidget *view, OnboardingStep step, const PageLook &look)
{
    Page page;
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // This stretch and the one added last split the spare height, keeping the column centred
    // whatever the view's height.
    layout->addStretch(1);

    page.icon = new OnboardingIconCircle(look.iconName, look.colour, view);
    layout->addWidget(page.icon, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    page.title = text(look.title, Theme::Typography::systemFont(24, QFont::DemiBold), false, view);
    page.title->setObjectName(QStringLiteral("onboardingTitle"));
    layout->addWidget(page.title, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    page.subtitle = text(look.subtitle, Theme::Typography::systemFont(15), true, view);
    page.subtitle->setObjectName(QStringLiteral("onboardingSubtitle"));
    page.subtitle->setWordWrap(true);
    // The fixed 340-pixel width makes every subtitle wrap at the same width; the permission
    // notices use 340 as their minimum width too.
    page.subtitle->setFixedWidth(340);
    // Only a height floor is set; the text stays top-aligned from `text()`, so a one-line subtitle
    // leaves space below it.
    if (look.subtitleMinimumHeight)
        page.subtitle->setMinimumHeight(40);
    layout->addWidget(page.subtitle, 0, Qt::AlignHCenter);
    layout->addSpacing(40);

    page.dots = new OnboardingProgressDots(step, view);
    layout->addWidget(page.dots, 0, Qt::AlignHCenter);

    // Null content still yields a full 160-pixel band, which is how the success pages keep their
    // buttons level with the other pages.
    page.content = new OnboardingContentArea(look.content, view);
    layout->addWidget(page.content);

    page.buttons = new QHBoxLayout;
    page.buttons->setSpacing(16);
    // This is only the leading stretch: callers add their buttons and then a closing stretch, so
    // the row ends up centred.
    page.buttons->addStretch(1);
    layout->addLayout(page.buttons);
    layout->addStretch(1);
    return page;
}

} // namespace OnboardingPageKit

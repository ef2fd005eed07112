/*
 * Draws the chip as a rounded fill with centred text, sizes it to that text, and turns Space or
 * Return into activated when the owner has made it operable. setLook and setCaption both go
 * through updateName, which keeps the accessible name and description in step, and setLook also
 * announces a changed text to assistive technology. A registered accessibility interface shows
 * screen readers a hot-key field whose value and read-only text are the chip's text. Its character
 * rectangles come from the same centred layout paintEvent uses, and its press action emits
 * activated under the same condition as the keyboard.
 */
#include "pages/hotkeys/HotkeyChip.h"

#include "ui/Accessibility.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace {

// The space on each side of the text in sizeHint; the radius serves both the fill and the focus
// ring.
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;
constexpr double cornerRadius = 6;

// Linux's accessibility bridge shows a hot-key field as a "text" and passes
// on no value for it: the key is the node's text (a read-only text
// interface) and, after the caption in its name, its description.
class ChipAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ChipAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::HotkeyField)
    {
    }

    HotkeyChip *chip() const { return static_cast<HotkeyChip *>(widget()); }

    // The name and description set by updateName come through the base class; only the value is
    // the shown text.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return chip()->text();
        return QAccessibleWidget::text(t);
    }

    // Without this, the text-interface methods below are never reached.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Read-only, without a cursor or a selection.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    void scrollToSubstring(int, int) override { }

    // Offsets are clamped to the text, and a negative end means its end. For example, with 6
    // characters, (2, -1) gives characters 2 to 5, and (4, 2) raises the end to 4 and gives an
    // empty string.
    QString text(int startOffset, int endOffset) const override
    {
        const QString shown = chip()->text();
        const int start = std::clamp(startOffset, 0, int(shown.size()));
        const int end = endOffset < 0 ? int(shown.size()) : std::clamp(endOffset, start, int(shown.size()));
        return shown.mid(start, end - start);
    }
    int characterCount() const override { return int(chip()->text().size()); }

    QRect characterRect(int offset) const override
    {
        const QString shown = chip()->text();
        // An offset outside the text gives an empty rectangle, which offsetAtPoint never matches.
        if (offset < 0 || offset >= shown.size())
            return {};
        // The text is drawn centred in the chip.
        const QFontMetrics metrics(chip()->font());
        // Mirrors paintEvent's centred text: with a width of 100 and text 60 wide, left is 20, and
        // offset 2 starts at 20 plus the advance of the first two characters.
        const int left = (chip()->width() - metrics.horizontalAdvance(shown)) / 2;
        const int top = (chip()->height() - metrics.height()) / 2;
        const QRect local(left + metrics.horizontalAdvance(shown.left(offset)), top,
            metrics.horizontalAdvance(shown.mid(offset, 1)), metrics.height());
        // The rectangle is mapped to screen coordinates, so offsetAtPoint compares screen points.
        return QRect(chip()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        // A linear scan; a point outside every character gives -1.
        for (int offset = 0; offset < characterCount(); ++offset) {
            if (characterRect(offset).contains(point))
                return offset;
        }
        return -1;
    }
    // No formatting runs, so the result is an empty attribute set spanning only the offset.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // Press is offered under the same test doAction repeats, so a press on a chip that has
        // since become inoperable does nothing.
        if (chip()->isOperable() && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction()) {
            if (chip()->isOperable() && widget()->isEnabled())
                Q_EMIT chip()->activated();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }
};

} // namespace

HotkeyChip::HotkeyChip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("hotkeyChip"));
    setFont(Theme::Typography::body());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    // The factory builds a ChipAccessible for a HotkeyChip widget.
    Accessibility::registerInterface(
        "HotkeyChip", [](QWidget *widget) -> QAccessibleInterface * { return new ChipAccessible(widget); });
}

void HotkeyChip::setLook(const QString &text, const QColor &textColour, const QColor &background)
{
    // Only a changed text alters the size hint, so only then does the layout update and a change
    // get announced.
    const bool resized = text != m_text;
    const QString before = std::exchange(m_text, text);
    m_textColour = textColour;
    m_background = background;
    updateName();
    if (resized) {
        updateGeometry();
        QAccessibleValueChangeEvent changed(this, text);
        QAccessible::updateAccessibility(&changed);
        // Reports the whole old text, from position 0, as replaced by the new one.
        QAccessibleTextUpdateEvent replaced(this, 0, before, text);
        QAccessible::updateAccessibility(&replaced);
    }
    update();
}

void HotkeyChip::setCaption(const QString &caption)
{
    m_caption = caption;
    updateName();
}

void HotkeyChip::updateName()
{
    // Set only on a change: each setting is announced to screen readers.
    const QString name = m_caption.isEmpty() ? m_text : m_caption;
    // With a caption, the caption is the name and the shown text the description; without one, the
    // text is the name and the description is empty.
    const QString description = m_caption.isEmpty() ? QString() : m_text;
    if (accessibleName() != name)
        setAccessibleName(name);
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

void HotkeyChip::setOperable(bool operable)
{
    m_operable = operable;
    // An inoperable chip is skipped by Tab and cannot take the keyboard.
    setFocusPolicy(operable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(operable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QSize HotkeyChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // For text 80 px wide in a font 16 px high, the hint is 104×28; the fixed size policy makes
    // layouts keep that size.
    return { metrics.horizontalAdvance(m_text) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding };
}

void HotkeyChip::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Same modifier rule as HotkeyBindingView: only the keypad modifier may be held.
    if (m_operable && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
        && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        Q_EMIT activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HotkeyChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawPath(PaintKit::continuousRoundedRect(QRectF(rect()), cornerRadius));
    painter.setPen(m_textColour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
    // The ring is inset one pixel with a radius one smaller, so it follows the fill's curve inside
    // the widget.
    if (hasFocus())
        Accessibility::drawFocusRing(
            painter, PaintKit::continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius - 1));
}

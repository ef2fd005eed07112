/*
 * Builds ready-made widgets in the shared page look: buttons in three sizes, plain-text and
 * secondary labels, icon labels and dividers. Colours come from Theme and the application palette,
 * icons from Icons, and fonts from Theme's typography. Each builder creates its widget under the
 * given parent and returns it.
 */
#include "ui/PageStyle.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>

namespace PageStyle {

QFont title3Medium()
{
    // Built once on the first call and copied out afterwards.
    static const QFont font = Theme::Typography::systemFont(15, QFont::Medium);
    return font;
}

QColor accentColour()
{
    return QApplication::palette().color(QPalette::Highlight);
}

QPushButton *button(const QString &text, const QString &iconName, ControlSize size, QWidget *parent)
{
    auto *result = new QPushButton(text, parent);
    result->setCursor(Qt::PointingHandCursor);
    // Small uses the subheadline font and regular uses body; large then swaps in a 14-point system
    // font.
    QFont font = size == ControlSize::small ? Theme::Typography::subheadline() : Theme::Typography::body();
    if (size == ControlSize::large)
        font = Theme::Typography::systemFont(14);
    result->setFont(font);
    // Minimum heights are 22, 28 and 34 for small, regular and large, with side padding of 8, 12
    // and 18 pixels.
    const int height = size == ControlSize::small ? 22 : size == ControlSize::large ? 34 : 28;
    result->setMinimumHeight(height);
    const int padding = size == ControlSize::large ? 18 : size == ControlSize::small ? 8 : 12;
    result->setStyleSheet(QStringLiteral("QPushButton { padding: 0 %1px; }").arg(padding));
    if (!iconName.isEmpty()) {
        const double iconSize = size == ControlSize::small ? 12 : 14;
        // Small buttons get a 12-pixel icon and the others 14. The icon is tinted with the
        // button's text colour as it stands when the button is made.
        result->setIcon(Icons::pixmap(
            iconName, iconSize, result->palette().color(QPalette::ButtonText), result->devicePixelRatioF()));
        result->setIconSize(QSize(static_cast<int>(iconSize), static_cast<int>(iconSize)));
    }
    return result;
}

QLabel *label(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    auto *result = new QLabel(parent);
    // Plain text, so characters such as "<" in the text are shown, not read as markup.
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    result->setFont(font);
    if (secondary)
        makeSecondary(result);
    return result;
}

void makeSecondary(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Theme::Colors::secondaryLabel());
    widget->setPalette(palette);
    // Inside a button a label would otherwise take the button's text colour.
    widget->setForegroundRole(QPalette::WindowText);
}

QLabel *symbol(const QString &iconName, double size, QWidget *parent)
{
    auto *result = new QLabel(parent);
    result->setPixmap(Icons::pixmap(iconName, size, Theme::Colors::secondaryLabel(), result->devicePixelRatioF()));
    // The size is truncated to whole pixels for the widget: for example 13.5 gives a 13-pixel
    // square.
    result->setFixedSize(static_cast<int>(size), static_cast<int>(size));
    return result;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // A plain HLine frame draws its line in the WindowText colour, which is set to the separator
    // colour here.
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Theme::Colors::separator());
    line->setPalette(palette);
    return line;
}

void setPlainInformativeText(QMessageBox *box, const QString &text)
{
    box->setInformativeText(text);
    // If the box has no label by that object name, the text keeps whatever format the box chose
    // for it.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

} // namespace PageStyle

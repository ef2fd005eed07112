#pragma once

#include "history/TranscriptionEntry.h"

#include <QHash>
#include <QRectF>
#include <QStyledItemDelegate>

class TranscriptionListView;

// Draws one dictation of a list as a card: when and into which application it
// was made and how long it took, then its text or, for a failed dictation, the
// failure panel with its Retry button. The copy and delete buttons show while
// the pointer is over the card; in selection mode a checkbox stands in front.
// Every piece's place comes from geometry(), which the list also uses to tell
// which piece was clicked.
class TranscriptionRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum class Part { none, card, checkbox, text, copyButton, deleteButton, retryButton };

    struct Geometry
    {
        QRectF checkbox; // empty outside selection mode
        QRectF card;
        QRectF metadata;
        QRectF copyButton; // empty for a failed entry
        QRectF deleteButton;
        QRectF text; // empty for a failed entry
        QRectF failureTitle;
        QRectF errorMessage; // empty without a message
        QRectF hint;
        QRectF retryButton;
        double height = 0;
    };

    static constexpr double sideInset = 16;
    static constexpr double rowGap = 8;
    static constexpr double cardPadding = 12;

    explicit TranscriptionRowDelegate(TranscriptionListView &view);

    // The pieces of `entry`'s row for a row `width` wide, with its top at 0.
    static Geometry geometry(const TranscriptionEntry &entry, double width, bool selectionMode, bool retrying);
    static Part partAt(const Geometry &geometry, QPointF point, bool failed, bool selectionMode);

    // "12/14/26 9:05 AM": the stamp in the short date and time of the user's locale.
    static QString timestampText(const QDateTime &timestamp);
    // "12.3s"
    static QString durationText(double seconds);
    static QString retryLabel(bool retrying);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Heights depend on the width; a new width starts afresh.
    void forgetHeights() { m_heights.clear(); }

private:
    struct CachedHeight
    {
        int width;
        bool selectionMode;
        bool retrying;
        TranscriptionStatus status;
        QString text;
        std::optional<QString> errorMessage;
        int height;
    };

    TranscriptionListView &m_view;
    mutable QHash<QUuid, CachedHeight> m_heights;
};

#pragma once

#include "support/TestEnvironment.h"
#include "ui/ToastNotification.h"

#include <QGraphicsOpacityEffect>
#include <QString>
#include <QWidget>

// Waits until the toast card in `window` that shows `message` has slid in and
// stands at rest, ready for a screenshot; a card it replaced may still wait
// for its deletion beside it.
inline bool toastCardAtRest(const QWidget &window, const QString &message)
{
    return waitUntil([&]() {
        for (auto *card : window.findChildren<ToastNotification *>()) {
            auto *fade = qobject_cast<QGraphicsOpacityEffect *>(card->graphicsEffect());
            if (card->message() == message && fade && fade->opacity() >= 1.0)
                return true;
        }
        return false;
    });
}

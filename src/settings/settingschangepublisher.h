#pragma once

#include <QObject>

namespace kestrune {

// The settings store's change signal. It carries no payload and is sent on the writing thread
// just before a preference is written, so a slot that reads the store synchronously still sees
// the old value. Connect with Qt::DirectConnection to run on the writing thread; with the default
// connection a receiver living on another thread gets it queued.
class SettingsChangePublisher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void changed();
};

} // namespace kestrune

#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// An observable copy of the default microphone's input volume, kept up to
// date while the user changes it in another program. It follows the source
// that was the default when it was made: changes on that source are noticed,
// and each one reads the volume of whatever source is the default by then.
//
// Main thread only.
class SystemVolumeService final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float inputVolume READ inputVolume NOTIFY inputVolumeChanged)
public:
    static SystemVolumeService &shared();

    explicit SystemVolumeService(QObject *parent = nullptr);

    // 0.0 to 1.0 (more when the source is boosted); 0.5 until it could be read.
    float inputVolume() const { return m_inputVolume; }
    // The current default source's volume (its loudest channel); none when
    // there is no default source or it has no volume.
    std::optional<float> readInputVolume();

Q_SIGNALS:
    // Emitted at every update, also when the value stays the same.
    void inputVolumeChanged(float inputVolume);

private:
    void assign(float volume);
    void onDevicesChanged();

    float m_inputVolume = 0.5f;
    QString m_watchedSource;
    QList<float> m_lastSeenVolumes;
};

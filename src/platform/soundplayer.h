#pragma once

#include <QObject>
#include <QString>

// Plays sound files: starts one and returns at once, without waiting for it to end.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;

    // A file that does not exist or cannot be played plays nothing, silently.
    virtual void play(const QString& filePath) = 0;

    // The process-wide player of the desktop's audio output.
    static SoundPlayer& shared();
};

// Qt Multimedia's player. Some back ends crash when no audio output exists, so nothing is started then;
// each started player is kept until its sound has ended or failed.
class MediaSoundPlayer : public QObject, public SoundPlayer
{
    Q_OBJECT

public:
    using QObject::QObject;

    void play(const QString& filePath) override;

Q_SIGNALS:
    // A started sound ended: played to its end, or failed.
    void finished(const QString& filePath, bool playedToEnd);
};

#pragma once

#include "platform/soundplayer.h"

#include <QStringList>

// Keeps the files it is asked to play instead of playing them.
class RecordingSoundPlayer : public SoundPlayer
{
public:
    void play(const QString& filePath) override { played.append(filePath); }
    QStringList played;
};

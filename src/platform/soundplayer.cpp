/*
 * Starts each sound on its own QMediaPlayer and reports its end exactly once through finished,
 * after which that player is deleted. The shared instance is created on first use and kept for the
 * life of the process.
 */
#include "platform/soundplayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

SoundPlayer& SoundPlayer::shared()
{
    static MediaSoundPlayer* player = new MediaSoundPlayer;
    return *player;
}

void MediaSoundPlayer::play(const QString& filePath)
{
    if (!QFileInfo(filePath).isFile() || QMediaDevices::audioOutputs().isEmpty())
        return;

    auto* player = new QMediaPlayer(this);
    // Parented to the player, so the player's deleteLater frees the output as well.
    auto* output = new QAudioOutput(player);
    player->setAudioOutput(output);

    auto done = [this, player, filePath](bool playedToEnd) {
        // Either signal may come twice (an error also stops the player): report once.
        if (player->property("tovFinished").toBool())
            return;
        player->setProperty("tovFinished", true);
        player->deleteLater();
        Q_EMIT finished(filePath, playedToEnd);
    };
    connect(player, &QMediaPlayer::errorOccurred, this, [done] { done(false); });
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [done](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            done(true);
        else if (status == QMediaPlayer::InvalidMedia)
            done(false);
    });
    player->setSource(QUrl::fromLocalFile(filePath));
    player->play();
}

// TMediaPlayer over SDL2 audio: failures to open, the open-before-play rule, no restart
// while sounding, and the samples arriving at a real output (SDL's file-writing driver).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "media_player.h"
#include "wave_samples.h"

namespace {

const QString kCue = QStringLiteral(SOUND_FILE);

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (m_had) {
      qputenv(m_name, m_old);
    } else {
      qunsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  QByteArray m_old;
  bool m_had;
};

bool WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QThread::msleep(10);
  }
  return true;
}

// Whether the file holds a sample that is not silence (the player starts silent).
bool HoldsSound(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  return bytes.count('\0') != bytes.size();
}

TEST(MediaPlayer, OpenFailuresCarryTheServiceTextAndLeaveItClosed) {
  QTemporaryDir dir;
  const QString text = dir.filePath("text.wav");
  const QString empty = dir.filePath("empty.wav");
  const QString cut = dir.filePath("cut.wav");
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a wave file at all\n");
  }
  { QFile f(empty); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
  {
    QFile in(kCue);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(in.read(20));  // the header broken off
  }
  const QString paths[] = {dir.filePath("missing.wav"), text, empty, cut, dir.path()};
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    TMediaPlayer player;
    player.SetFileName(path);
    try {
      player.Open();
      ADD_FAILURE() << "opened";
    } catch (const MediaError& e) {
      EXPECT_GT(std::string(e.what()).size(), 5u);
    }
    EXPECT_FALSE(player.IsOpen());
    EXPECT_THROW(player.Play(), MediaError);
  }
  TMediaPlayer player;
  player.SetFileName(dir.filePath("missing.wav"));
  try {
    player.Open();
  } catch (const MediaError& e) {
    EXPECT_NE(QString::fromUtf8(e.what()).indexOf(dir.filePath("missing.wav")), -1) << e.what();
  }
}

TEST(MediaPlayer, NoAudioOutput) {
  const ScopedEnv driver("SDL_AUDIODRIVER", "no-such-output");
  TMediaPlayer player;
  player.SetFileName(kCue);
  try {
    player.Open();
    ADD_FAILURE() << "opened";
  } catch (const MediaError& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-output"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(player.IsOpen());
}

TEST(MediaPlayer, PlayReturnsAtOnceAndDoesNotRestartWhileSounding) {
  TMediaPlayer player;
  player.SetFileName(kCue);
  player.Open();
  ASSERT_TRUE(player.IsOpen());
  EXPECT_FALSE(player.IsPlaying());
  player.Play();
  // Back from Play while samples still wait for the output: it did not wait for the end.
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_TRUE(player.IsOpen());
  // Played to its end, a play starts it again from the beginning.
  ASSERT_TRUE(WaitUntil([&] { return !player.IsPlaying(); }, 5000));
  player.Play();
  EXPECT_TRUE(player.IsPlaying());
  // Opening again closes first and stays usable.
  player.Open();
  EXPECT_TRUE(player.IsOpen());
  EXPECT_FALSE(player.IsPlaying());
  player.Close();
  EXPECT_FALSE(player.IsOpen());
}

// The real output path into a file: SDL's disk driver writes what the device plays.
TEST(MediaPlayer, SamplesArriveAtTheOutputOnceForTwoPlays) {
  QTemporaryDir dir;
  const QString out = dir.filePath("played.raw");
  const ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  const ScopedEnv file("SDL_DISKAUDIOFILE", out.toLocal8Bit());
  const WaveSamples cue = ReadWaveSamples(kCue);
  ASSERT_GT(cue.data.size(), 10000);
  {
    TMediaPlayer player;
    player.SetFileName(kCue);
    player.Open();
    player.Play();
    // Once the cue's first samples reach the output, a second play while it sounds.
    ASSERT_TRUE(WaitUntil([&] { return HoldsSound(out); }, 5000)) << "no sound reached the output";
    ASSERT_TRUE(player.IsPlaying());
    player.Play();  // within the length of the cue: goes on, no second start
    ASSERT_TRUE(WaitUntil([&] { return !player.IsPlaying(); }, 5000));
  }  // closing waits for the output's last buffer and flushes the output file
  QFile played(out);
  ASSERT_TRUE(played.open(QIODevice::ReadOnly));
  const QByteArray bytes = played.readAll();
  const qsizetype first = bytes.indexOf(cue.data);
  ASSERT_GE(first, 0) << "the cue's samples are not in the output (" << bytes.size() << " bytes)";
  EXPECT_EQ(bytes.indexOf(cue.data.left(4000), first + 1), -1) << "the cue started twice";
  // Nothing but silence around it.
  const auto silent = [](const QByteArray& b) { return b.count('\0') == b.size(); };
  EXPECT_TRUE(silent(bytes.left(first)));
  EXPECT_TRUE(silent(bytes.mid(first + cue.data.size())));
}

}  // namespace

/*
 * Walks the RIFF chunks of a file from start to end and gathers the format and the samples in a
 * plain struct, which stays at its zero defaults when the file cannot be opened or is not
 * RIFF/WAVE.
 */
#pragma once
// Reads the samples of a PCM wave file: the bytes of its "data" chunk, and its format.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

struct WaveSamples {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  QByteArray data;
};

inline WaveSamples ReadWaveSamples(const QString& path) {
  WaveSamples wave;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return wave;
  const QByteArray bytes = file.readAll();
  if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return wave;
  qsizetype at = 12;
  while (at + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(at, 4);
    const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    const char* body = bytes.constData() + at + 8;
    if (id == "fmt " && size >= 16) {
      wave.channels = qFromLittleEndian<quint16>(body + 2);
      wave.rate = static_cast<int>(qFromLittleEndian<quint32>(body + 4));
      wave.bits = qFromLittleEndian<quint16>(body + 14);
    } else if (id == "data") {
      wave.data = bytes.mid(at + 8, size);
    }
    // Chunk bodies are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  return wave;
}

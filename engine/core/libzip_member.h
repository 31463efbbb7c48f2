#pragma once
// Reading one member through libzip: members of methods the engine does not inflate
// itself, and encrypted members (ZipCrypto or AES), whose encryption libzip undoes,
// with every check of the member's data made and a wrong password told apart from
// damage.
//
// A wrong password shows at Open: ZipCrypto's check byte and AES's password
// verifier refuse it (ENGINE_ERR_WRONG_PASSWORD). A member that passes that check
// but whose data then fails (the AES authentication code, the CRC where the member
// has one, its recorded size, the deflate stream) is a data error (ENGINE_ERR_DATA).
//
// Members of the other methods (BZip2, Deflate64, LZMA, XZ, Zstandard) are
// read through a libzip source that gives their stored bytes (decrypted, for an
// encrypted one) and decoded by the method's decoder of the engine's table.
//
// AES members carry an authentication code over their encrypted data; those written
// in the form that leaves the CRC field 0 carry no CRC at all. libzip 1.7.3 trips on
// both points, so every AES member is read here through a libzip source that only
// decrypts (the stored ones, and those of every method of the table):
// - it compares the CRC of such a member of 20 bytes or more with the empty field
//   and reports a CRC error after the last byte (the data being right). The source
//   keeps the CRC it computed once the layer below it, the decryption, has ended
//   cleanly, that is after the authentication code matched; it keeps none when the
//   code did not match. So a CRC error with the source's CRC equal to ours, for a
//   member without a CRC, is libzip's false alarm; anything else is a data error.
// - it stops reading a deflated member at the end of the deflate stream, before the
//   authentication code is checked. Here the decrypted stream is decoded, and then
//   read to its end, so that the decryption checks the code.
// Other members (ZipCrypto or plain ones that are stored or deflated) are read by
// libzip whole.
//
// Not thread-safe; the archive handle must outlive the open member.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive.h"
#include "methods/decoder.h"

namespace engine {

class LibzipMember {
  public:
    LibzipMember() = default;
    ~LibzipMember() { Close(); }
    LibzipMember(const LibzipMember&) = delete;
    LibzipMember& operator=(const LibzipMember&) = delete;

    // Opens member `index` of `archive`, described by `facts`; an encrypted one with
    // `password`. Fails with ENGINE_ERR_WRONG_PASSWORD, ENGINE_ERR_UNSUPPORTED (a
    // method or encryption libzip cannot undo), or another engine error.
    Failure Open(zip_t* archive, std::uint64_t index, const MemberFacts& facts,
                 const char* password);

    // Reads up to `size` bytes of the member's plain data. Returns the bytes read,
    // 0 once the member has ended and passed every check, or -1 on a failure
    // (Error() says which). Never yields more than the member's recorded size.
    std::int64_t Read(void* buffer, std::size_t size);
    int Error() const { return m_error; }
    // What failed, in plain words ("CRC mismatch", "damaged compressed data", ...),
    // when Error() is ENGINE_ERR_DATA and the reader can tell; else null.
    const char* Cause() const { return m_cause; }
    // The decoder's words for the failure, when it came from the decoder.
    const std::string& Detail() const { return m_detail; }

    void Close();

    // Whether `facts` and the member's encryption call for this reader's own way
    // (as against libzip's whole reading); for tests and the record.
    static bool ReadsDecryptedStream(zip_t* archive, std::uint64_t index, const MemberFacts& facts);

  private:
    std::int64_t Fail(int error, const char* cause = nullptr);
    // A failure of libzip's (`zipError`), with its cause when it is one of the data's.
    std::int64_t FailFromZip(int zipError, const char* crcCause);
    std::int64_t ReadStored(unsigned char* buffer, std::size_t size);
    std::int64_t ReadDecoded(unsigned char* buffer, std::size_t size);
    std::int64_t Finish();
    Failure OpenSource(zip_t* archive, std::uint64_t index, const MemberFacts& facts,
                       const char* password);

    // The member's stored bytes from the libzip source, for its decoder.
    class SourceInput : public CompressedInput {
      public:
        zip_source_t* source = nullptr;
        bool ended = false;
        std::int64_t Read(unsigned char* buffer, std::size_t size, Failure& failure) override;
    };

    enum class Mode { Closed, Whole, Stored, Decoded };
    Mode m_mode = Mode::Closed;
    zip_file_t* m_file = nullptr;
    zip_source_t* m_source = nullptr;
    SourceInput m_input;
    std::unique_ptr<Decoder> m_decoder;
    const unsigned char* m_piece = nullptr;  // decoded, not yet handed out
    std::size_t m_pieceLeft = 0;
    bool m_streamEnded = false;
    std::uint64_t m_size = 0, m_done = 0;
    std::uint32_t m_recordedCrc = 0, m_crc = 0;
    int m_error = 0;
    const char* m_cause = nullptr;
    std::string m_detail;
};

}  // namespace engine

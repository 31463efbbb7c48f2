#include "libzip_member.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "engine_block.h"
#include "methods/method_table.h"

namespace engine {
namespace {

constexpr std::size_t kInputChunk = 64u << 10;

// The methods left to libzip 1.7.3 itself. BZip2 is not among them: libzip stops at
// the end of the first stream, and parallel compressors write one after another.
bool LibzipReads(std::int32_t method) { return method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE; }

bool IsAes(zip_uint16_t method) {
    return method == ZIP_EM_AES_128 || method == ZIP_EM_AES_192 || method == ZIP_EM_AES_256;
}

int OpenError(int zipError) {
    return zipError == ZIP_ER_WRONGPASSWD ? ENGINE_ERR_WRONG_PASSWORD : ReadErrorFromZip(zipError);
}

// The member's encryption method (ZIP_EM_UNKNOWN when libzip cannot say) and its
// compression method as libzip reads it (the real one for AES members, whose header
// names the AES marker method instead).
struct Encryption {
    zip_uint16_t method = ZIP_EM_UNKNOWN;
    zip_int32_t compression = -1;
};

Encryption EncryptionOf(zip_t* archive, std::uint64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    Encryption out;
    if (zip_stat_index(archive, index, 0, &st) != 0) return out;
    if (st.valid & ZIP_STAT_ENCRYPTION_METHOD) out.method = st.encryption_method;
    if (st.valid & ZIP_STAT_COMP_METHOD) out.compression = st.comp_method;
    return out;
}

}  // namespace

bool LibzipMember::ReadsDecryptedStream(zip_t* archive, std::uint64_t index,
                                        const MemberFacts& facts) {
    if (!facts.encrypted || facts.compressedSize == 0) return false;
    const Encryption encryption = EncryptionOf(archive, index);
    const bool decoded = FindMethod(encryption.compression) != nullptr;
    if (IsAes(encryption.method)) return encryption.compression == ZIP_CM_STORE || decoded;
    return decoded && !LibzipReads(encryption.compression);
}

Failure LibzipMember::Open(zip_t* archive, std::uint64_t index, const MemberFacts& facts,
                           const char* password) {
    Close();
    m_error = ENGINE_OK;
    m_cause = nullptr;
    m_detail.clear();
    m_size = facts.size;
    m_recordedCrc = facts.crc;
    m_done = 0;
    m_crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    if (!facts.encrypted) {
        if (facts.compressedSize > 0 && FindMethod(facts.method) && !LibzipReads(facts.method))
            return OpenSource(archive, index, facts, nullptr);
        m_file = zip_fopen_index(archive, index, 0);
        if (!m_file)
            return engine::Fail(ReadErrorFromZip(zip_error_code_zip(zip_get_error(archive))));
        m_mode = Mode::Whole;
        return Failure{};
    }
    if (!password) password = "";

    // libzip 1.7.3 leaks the member's reader (and with it the archive's) when it is
    // asked to open a member whose encryption it cannot undo (strong encryption, an
    // unknown method): refuse such a member before opening it.
    const Encryption encryption = EncryptionOf(archive, index);
    if (encryption.method == ZIP_EM_UNKNOWN ||
        !zip_encryption_method_supported(encryption.method, 0))
        return engine::Fail(ENGINE_ERR_UNSUPPORTED);

    if (!ReadsDecryptedStream(archive, index, facts)) {
        m_file = zip_fopen_index_encrypted(archive, index, 0, password);
        if (!m_file) return engine::Fail(OpenError(zip_error_code_zip(zip_get_error(archive))));
        m_mode = Mode::Whole;
        return Failure{};
    }

    MemberFacts real = facts;
    real.method = encryption.compression;
    return OpenSource(archive, index, real, password);
}

// A source over the whole member reads its stored form: decrypted (with
// `password`), still compressed. libzip takes the password from the archive's
// default only; the decryption keeps its own copy (wiped when it is freed), so the
// default is dropped again at once.
Failure LibzipMember::OpenSource(zip_t* archive, std::uint64_t index, const MemberFacts& facts,
                                 const char* password) {
    if (password && zip_set_default_password(archive, password) != 0)
        return engine::Fail(ENGINE_ERR_MEMORY);
    m_source = zip_source_zip(archive, archive, index, 0, 0, 0);
    if (password) zip_set_default_password(archive, nullptr);
    if (!m_source) return engine::Fail(OpenError(zip_error_code_zip(zip_get_error(archive))));
    if (zip_source_open(m_source) != 0) {
        const int error = OpenError(zip_error_code_zip(zip_source_error(m_source)));
        zip_source_free(m_source);
        m_source = nullptr;
        return engine::Fail(error);
    }
    if (facts.method == ZIP_CM_STORE) {
        m_mode = Mode::Stored;
        return Failure{};
    }
    const MethodRow* method = FindMethod(facts.method);
    if (!method) {
        Close();
        return engine::Fail(ENGINE_ERR_UNSUPPORTED, UnsupportedMethodText(facts.method));
    }
    m_input.source = m_source;
    m_input.ended = false;
    DecoderSetup setup;
    setup.size = facts.size;
    setup.compressedSize = facts.compressedSize;
    m_decoder = method->make(m_input, setup);
    if (!m_decoder) {
        Close();
        return engine::Fail(ENGINE_ERR_MEMORY);
    }
    m_piece = nullptr;
    m_pieceLeft = 0;
    m_streamEnded = false;
    m_mode = Mode::Decoded;
    return Failure{};
}

std::int64_t LibzipMember::SourceInput::Read(unsigned char* buffer, std::size_t size,
                                             Failure& failure) {
    if (ended) return 0;
    const zip_int64_t got = zip_source_read(source, buffer, size);
    if (got < 0) {
        failure = engine::Fail(ReadErrorFromZip(zip_error_code_zip(zip_source_error(source))));
        return -1;
    }
    ended = got == 0;
    return got;
}

void LibzipMember::Close() {
    if (m_file) zip_fclose(m_file);
    m_file = nullptr;
    if (m_source) {
        zip_source_close(m_source);
        zip_source_free(m_source);
    }
    m_source = nullptr;
    m_decoder.reset();
    m_input.source = nullptr;
    m_mode = Mode::Closed;
}

std::int64_t LibzipMember::Fail(int error, const char* cause) {
    m_error = error;
    m_cause = cause;
    return -1;
}

std::int64_t LibzipMember::FailFromZip(int zipError, const char* crcCause) {
    const char* cause = zipError == ZIP_ER_CRC               ? crcCause
                        : zipError == ZIP_ER_COMPRESSED_DATA ? "damaged compressed data"
                                                             : nullptr;
    return Fail(ReadErrorFromZip(zipError), cause);
}

std::int64_t LibzipMember::Read(void* buffer, std::size_t size) {
    if (m_error != ENGINE_OK) return -1;
    auto* out = static_cast<unsigned char*>(buffer);
    switch (m_mode) {
        case Mode::Closed:
            return Fail(ENGINE_ERR_INTERNAL);
        case Mode::Stored:
            return ReadStored(out, size);
        case Mode::Decoded:
            return ReadDecoded(out, size);
        case Mode::Whole:
            break;
    }
    const zip_int64_t got = zip_fread(m_file, out, size);
    if (got < 0) return FailFromZip(zip_error_code_zip(zip_file_get_error(m_file)), "CRC mismatch");
    // A member that yields more than its recorded size is damaged (libzip reads a
    // stored member to the end of its compressed size): stop before the excess.
    if (static_cast<std::uint64_t>(got) > m_size - m_done)
        return Fail(ENGINE_ERR_DATA, "its data is longer than its recorded size");
    m_done += static_cast<std::uint64_t>(got);
    if (got == 0) {
        // libzip reports a CRC mismatch when the member is closed, too.
        const int closed = zip_fclose(m_file);
        m_file = nullptr;
        m_mode = Mode::Closed;
        if (closed != 0) return FailFromZip(closed, "CRC mismatch");
        if (m_done != m_size)
            return Fail(ENGINE_ERR_DATA, "its data is shorter than its recorded size");
    }
    return got;
}

std::int64_t LibzipMember::ReadStored(unsigned char* buffer, std::size_t size) {
    const zip_int64_t got = zip_source_read(m_source, buffer, size);
    if (got < 0) {
        const int code = zip_error_code_zip(zip_source_error(m_source));
        if (code != ZIP_ER_CRC || m_recordedCrc != 0)
            return FailFromZip(code, "authentication code or CRC mismatch");
        // A member without a CRC: the complaint is libzip's comparison with the empty
        // field if the source completed its CRC, which it does only after the
        // decryption below it ended with a matching authentication code.
        zip_stat_t st;
        if (zip_source_stat(m_source, &st) != 0 || !(st.valid & ZIP_STAT_CRC) || st.crc != m_crc ||
            m_done != m_size)
            return Fail(ENGINE_ERR_DATA, "authentication code mismatch");
        return Finish();
    }
    if (static_cast<std::uint64_t>(got) > m_size - m_done)
        return Fail(ENGINE_ERR_DATA, "its data is longer than its recorded size");
    m_done += static_cast<std::uint64_t>(got);
    m_crc = static_cast<std::uint32_t>(crc32_z(m_crc, buffer, static_cast<std::size_t>(got)));
    if (got == 0) return Finish();
    return got;
}

std::int64_t LibzipMember::ReadDecoded(unsigned char* buffer, std::size_t size) {
    if (size == 0) return 0;
    while (m_pieceLeft == 0) {
        if (m_streamEnded) {
            // The compressed stream is over; the rest of the decrypted data is read
            // to its end so that the decryption checks the authentication code.
            // Bytes after the stream's end are ignored, as other readers do.
            Failure failure;
            std::unique_ptr<unsigned char[]> rest(new (std::nothrow) unsigned char[kInputChunk]);
            if (!rest) return Fail(ENGINE_ERR_MEMORY);
            for (;;) {
                const std::int64_t got = m_input.Read(rest.get(), kInputChunk, failure);
                if (got < 0)
                    return Fail(failure.error, failure.error == ENGINE_ERR_DATA
                                                   ? "authentication code or CRC mismatch"
                                                   : nullptr);
                if (got == 0) break;
            }
            return Finish();
        }
        std::size_t got = 0;
        if (Failure failure = m_decoder->Next(m_piece, got)) {
            m_detail = failure.detail;
            return Fail(failure.error);
        }
        m_pieceLeft = got;
        if (got == 0) m_streamEnded = true;
    }
    // More than the recorded size: a member that yields more is damaged.
    if (m_pieceLeft > m_size - m_done)
        return Fail(ENGINE_ERR_DATA, "its data is longer than its recorded size");
    const std::size_t piece = std::min(size, m_pieceLeft);
    std::copy(m_piece, m_piece + piece, buffer);
    m_piece += piece;
    m_pieceLeft -= piece;
    m_done += piece;
    m_crc = static_cast<std::uint32_t>(crc32_z(m_crc, buffer, piece));
    return static_cast<std::int64_t>(piece);
}

// The member has ended: its size and, where it has one, its CRC must match.
std::int64_t LibzipMember::Finish() {
    if (m_done != m_size)
        return Fail(ENGINE_ERR_DATA, "its data is shorter than its recorded size");
    if (m_recordedCrc != 0 && m_crc != m_recordedCrc) return Fail(ENGINE_ERR_DATA, "CRC mismatch");
    Close();
    return 0;
}

}  // namespace engine

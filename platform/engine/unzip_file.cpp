/*
 * Runs an unzip action by copying the component's public fields into one command block, passing
 * that block to the engine library and copying results back into the fields. The same block serves
 * every call, so a listing's position carries over from one Execute to the next.
 */
#include "unzip_file.h"

#include "engine_callbacks.h"
#include "engine_library.h"

TUnzipFile::TUnzipFile(const std::string& libraryFolder)
    : m_library(std::make_unique<EngineLibrary>(libraryFolder, ENGINE_UNZIP_LIBRARY_NAME, ENGINE_UNZIP_ENTRY,
                                                "Could not load DUNZIP32.DLL!",
                                                "Could not load dunzip function!")),
      m_block(std::make_unique<EngineCommandBlock>())
{
    InitCommandBlock(*m_block);
}

TUnzipFile::~TUnzipFile()
{
    // The release call needs both the block and the library, so it runs here, before the members
    // are destroyed.
    m_block->control = ENGINE_CONTROL_RELEASE;
    m_library->Call(*m_block);
}

bool TUnzipFile::Execute(int code)
{
    EngineCommandBlock& block = *m_block;
    block.control = ENGINE_CONTROL_RUN;
    block.action = code;
    block.options = Options;
    block.subOptions = wUnzipSubOptions;
    block.indexOfItem = IndexofItem;
    // The block only borrows these pointers, so the holders' texts must stay unchanged until Call
    // returns.
    block.zipFile = lpszZipFile.Text().c_str();
    block.destination = lpszDestination.Text().c_str();
    block.fileSpec = lpszFileSpec.Text().c_str();
    block.password = lpszDecryptCode.Text().c_str();
    block.itemList = nullptr;
    block.tempPath = nullptr;
    block.comment = nullptr;
    block.nameEncoding = lpszNameEncoding.Text().c_str();
    ConnectEngineUi(block, m_ui);
    // A test starts from 0, so an archive with an unreadable directory can't show the count of an
    // earlier one.
    block.memberCount = code == engine_action::UnzipTest ? 0 : MemberCount;

    ErrorCode = m_library->Call(block);
    // Taken before the error check, because a test that finds bad members fails but still has a
    // count.
    if (code == engine_action::UnzipTest) TestedCount = block.memberCount;
    if (ErrorCode == ENGINE_OK) {
        if (code == engine_action::UnzipCountAll) MemberCount = block.memberCount;
        if (code == engine_action::UnzipGetNext) {
            const EngineMemberRecord& record = block.member;
            MemberInfo.MemberIndex = record.index;
            MemberInfo.OriginalSize = record.originalSize;
            MemberInfo.CompressedSize = record.compressedSize;
            MemberInfo.MethodCode = record.method;
            static_assert(sizeof MemberInfo.DateTimeText == sizeof record.dateTime);
            for (std::size_t i = 0; i < sizeof record.dateTime; ++i)
                MemberInfo.DateTimeText[i] = record.dateTime[i];
            // Forces the last of the 18 bytes to NUL, so the text ends whatever the record held.
            MemberInfo.DateTimeText[sizeof MemberInfo.DateTimeText - 1] = '\0';
            MemberInfo.MemberName.assign(record.name ? record.name : "", record.name ? record.nameLength : 0);
            MemberInfo.AttributeFlags = record.attributes;
            if (record.rawName)
                MemberInfo.RawMemberName.assign(record.rawName, record.rawNameLength);
            else
                MemberInfo.RawMemberName.clear();
        }
    }
    if (m_ui && (code == engine_action::UnzipExtract || code == engine_action::UnzipTest) &&
        (wUnzipSubOptions & USO_EXTERNALPROG))
        m_ui->Finished();
    return ErrorCode == 0;
}

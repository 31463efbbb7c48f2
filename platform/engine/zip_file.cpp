/*
 * Adds files to an archive by filling one command block from the component's public fields and
 * passing it to the engine library. The block is reused for each action, and the only result kept
 * is the error number. Destruction makes a release call first, while library and block still
 * exist.
 */
#include "zip_file.h"

#include "engine_callbacks.h"
#include "engine_library.h"

TZipFile::TZipFile(const std::string& libraryFolder)
    : m_library(std::make_unique<EngineLibrary>(libraryFolder, ENGINE_ZIP_LIBRARY_NAME, ENGINE_ZIP_ENTRY,
                                                "Could not load DZIP32.DLL!", "Could not load dzip function!")),
      m_block(std::make_unique<EngineCommandBlock>())
{
    InitCommandBlock(*m_block);
}

TZipFile::~TZipFile()
{
    m_block->control = ENGINE_CONTROL_RELEASE;
    m_library->Call(*m_block);
}

bool TZipFile::Execute(int code)
{
    EngineCommandBlock& block = *m_block;
    block.control = ENGINE_CONTROL_RUN;
    block.action = code;
    block.options = Options;
    block.subOptions = wZipSubOptions;
    block.compFactor = CompFactor;
    block.zipFormats = ZipFormats;
    block.multiVolControl = wMultiVolControl;
    block.zipFile = lpszZipFile.Text().c_str();
    block.itemList = lpszItemList.Text().c_str();
    block.password = lpszEncryptCode.Text().c_str();
    block.tempPath = lpszTempPath.Text().c_str();
    block.comment = lpszComment.Text().c_str();
    block.destination = nullptr;
    block.fileSpec = nullptr;
    ConnectEngineUi(block, m_ui);

    ErrorCode = m_library->Call(block);
    // Not tied to ErrorCode, so a progress window also closes after a failed or cancelled add.
    if (m_ui && code == engine_action::ZipAdd && (wZipSubOptions & ZSO_EXTERNALPROG)) m_ui->Finished();
    return ErrorCode == 0;
}

// The glue of the alignment-file module library: identity, pool, exports,
// and the binding of the module core whose dictionaries carry formulas.

#include "PrnAlignFile.h"

#include "EkModuleCoreClient.h"

#define EK_MODULE_CLASS PrnAlignFile
#define EK_MODULE_UID "prn.align.file"
#define EK_MODULE_TITLE "校准文件模块"
#define EK_MODULE_VERSION "1.5.0"
// Every module_init makes sure the core is bound and its factory set up
// (no folder scan, no console); each build creates a dictionary through it.
#define EK_MODULE_INIT_HOOK() EkModuleCoreClient::Init("", "", false)
#include "EkModule/IEkModule.inl"

IEkModuleInterface* PrnAlignFile::Create()
{
    return interface_create();
}

const char* PrnAlignFile::Uid() const
{
    return EK_MODULE_UID;
}

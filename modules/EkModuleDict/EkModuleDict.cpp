// The glue of the dictionary module library: identity, pool and exports.

#include "EkModDict.h"

#define EK_MODULE_CLASS EkModDict
#define EK_MODULE_UID "core.dict"
#define EK_MODULE_TITLE "变量字典"
#define EK_MODULE_VERSION "1.0.0"
#include "EkModule/IEkModule.inl"

IEkModuleInterface* EkModDict::Create()
{
    return interface_create();
}

const char* EkModDict::Uid() const
{
    return EK_MODULE_UID;
}

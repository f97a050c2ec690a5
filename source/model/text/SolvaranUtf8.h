#pragma once

#include <zov_common/zov_common.h>

/*
    Strict UTF-8 for bytes from outside: validUtf8Prefix, decodeStrictUtf8 and
    textFromUntrustedUtf8 live in the common module's outside-text readers (PluginOutsideText.h),
    shared with the SQLite access layer, so every reader of outside bytes checks them one way.
*/

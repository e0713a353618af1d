// The default body of an interface operation: report "not supported" under the
// interface file's name and the operation's line, nothing else.
#pragma once

#define ALG_DEFAULT_BODY(Class, signature, line, file)                                                       \
    u32 Class::signature {                                                                                   \
        NotSupported(line, file);                                                                            \
        return 0;                                                                                            \
    }

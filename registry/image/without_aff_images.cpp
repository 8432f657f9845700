// The Sleuth Kit's opener of AFF images, which the archive of The Sleuth Kit would otherwise
// link in with libafflib, and libafflib with libcurl and some thirty libraries more that every
// disk image then loaded. Quernix tells an image's kind by its content and opens only the kinds
// it knows, so it never asks for AFF; were it asked, it refuses as for any kind not read.
#include <tsk/libtsk.h>

// Bound where the module is linked, and not exported from it.
extern "C" __attribute__((visibility("hidden"))) TSK_IMG_INFO* aff_open(const TSK_TCHAR* const[],
                                                                        unsigned int) {
    tsk_error_reset();
    tsk_error_set_errno(TSK_ERR_IMG_UNSUPTYPE);
    tsk_error_set_errstr("AFF images are not read");
    return nullptr;
}

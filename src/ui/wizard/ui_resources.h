// Resource ids of the wizard's pictures (src/ui/wizard.rc). Plain macros:
// the resource compiler reads this file too.
#pragma once

#define QUILL_RES_BANNER1 201
#define QUILL_RES_BANNER2 202
#define QUILL_RES_FOLDER 203
#define QUILL_RES_BANNER1_ENGLISH 204
#define QUILL_RES_BANNER2_ENGLISH 205

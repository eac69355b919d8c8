/*
 * Frees a table image: its entry buffer first, then the record.
 */
#include "fat/FatTableImage.h"

#include "fat/FatMemory.h"

void fat_table_free(FatTableImage* image) {
    if (!image) return;
    fat_free(image->pEntries);
    fat_free(image);
}

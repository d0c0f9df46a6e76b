// libFuzzer target of what a configuration read gets from the panel. The input is the
// panel's store from address 0 (the rest of the 32 KB is erased, 0xFF): the signature
// "fcN" and the active bank at 0, the bank's directory at (bank + 1) * 64, the sections
// where the directory says. The read goes as the device command does it: the directory is
// checked, the sections are read in the panel's order, the image is taken into the model
// over the standard settings. A configuration that was read must then be saved as a
// document the loader takes again, and go through the write checks and the image builder.
//
// The directory's check sum is put right before the read (a panel may send any directory
// with a good check sum); everything else is as the input has it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/image.h"
#include "device/write_checks.h"
#include "fuzz_model.h"
#include "model/checks.h"
#include "model/config.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmldoc.h"
#include "xmlcfg/xmlload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<uint8_t> store(STORE_SIZE);
    std::fill(store.begin(), store.end(), 0xFF);
    memcpy(store.data(), data, size < STORE_SIZE ? size : STORE_SIZE);
    if (memcmp(store.data(), "fcN", 3) != 0) return 0;
    int bank = store[3] & 1;
    uint8_t *dir = store.data() + header_address(bank);
    unsigned covered = dir[DIR_LENGTH] | dir[DIR_LENGTH + 1] << 8;
    if (covered >= 8 && covered <= HEADER_READ_SIZE) {
        uint16_t crc = crc16({dir, covered - 2});
        dir[covered - 2] = (uint8_t)(crc >> 8);
        dir[covered - 1] = (uint8_t)crc;
    }
    std::string why;
    if (check_directory(dir, bank, why) != 0) return 0;

    fuzz_standard_model();
    ConfigImage img;
    // As recv_part: a read past the end of the store is refused.
    auto read = [](std::vector<uint8_t> &out, size_t length, uint16_t address) {
        out.assign(length, 0);
        if (address + length > STORE_SIZE) return 1;
        if (length) memcpy(out.data(), store.data() + address, length);
        return 0;
    };
    if (read_image_sections(img, dir, false, read) != 0) return 0;
    if (image_to_model(img, bank) != 0) return 0;
    config_state = 1;

    // Saved as "Сохранить" does it.
    joinall();
    std::string text;
    if (CreateCFG_text(text, 1) != 0) abort();
    if (OnXML(text.data(), text.size()) != 0) abort();
    xml_document.reset();

    // Written as the device write prepares it: an image the panel accepts.
    if (joinall() != 0 || write_checks() != 0) return 0;
    ConfigImage again;
    if (build_image(bank ^ 1, again) != 0) return 0;
    if (check_directory(again.directory.data(), bank ^ 1, why) != 0) abort();
    return 0;
}

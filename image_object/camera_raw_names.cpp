// The camera RAW file names that LibRaw reads, for hosts that send every one of them to the RAW
// decoder (COVImage::CameraRawNames).
#include "image_object/COVImage.h"

// LibRaw 0.20's camera list, by file name: Hasselblad .3fr .fff, ARRI .ari, Sony .arw .srf .sr2,
// Casio .bay, Phase One .cap .iiq .eip, Canon .cr2 .cr3 .crw, Kodak .dcr .dcs .drf .k25 .kdc,
// Adobe .dng, Epson .erf, Mamiya .mef, Minolta .mdc .mrw, Leaf .mos, Nikon .nef .nrw, Olympus
// .orf, Pentax .pef .ptx, Logitech .pxn, Fujifilm .raf, Panasonic and Leica .raw .rw2 .rwl,
// Rawzor .rwz, Samsung .srw, Sinar .sti. (Sigma's .x3f, which Debian's LibRaw does not decode,
// stays among the image object's own seven names.)
const wchar_t* COVImage::CameraRawNames() {
    return L".3fr .ari .arw .bay .cap .cr2 .cr3 .crw .dcr .dcs .dng .drf .eip .erf .fff .iiq .k25 "
           L".kdc .mdc .mef .mos .mrw .nef .nrw .orf .pef .ptx .pxn .raf .raw .rw2 .rwl .rwz .sr2 "
           L".srf .srw .sti";
}

# One fuzzer per reader of image files and of EXIF blocks.
foreach(reader IN ITEMS Jpeg Png Tiff Bmp Exif)
  halvora_add_fuzzer(FuzzDecode${reader} LIBS halvora_core SOURCES FuzzDecode${reader}.cpp)
endforeach()

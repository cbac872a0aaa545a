/* The whole layout of glyphwright.exe, in place of the linker's own script:
   code; constants and the import tables together, read-only; the resources;
   the relocations. Each section is padded to 512 bytes in the file, so the
   import tables get no section of their own: the loader makes the import
   address table writable while it binds it, as it does for any program that
   keeps its imports among its constants. Nothing needs a .data or .bss
   section; one that turns up is placed after these and shows in the header. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
  }
  .rdata BLOCK(__section_alignment__) :
  {
    *(.rdata)
    *(SORT(.rdata$*))
    /* The import tables in the order the import libraries need. The linker
       fills the header's import directory from these four names when no
       section is called .idata; they take image-relative addresses. */
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* The end of the list of DLLs. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    *(.rsrc)
    KEEP (*(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /* libgcc's unwind data for its 64-bit helpers goes too: nothing in the
     window unwinds or reads it (no exceptions, no start-up code to register it). */
  /DISCARD/ :
  {
    *(.eh_frame*)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
}

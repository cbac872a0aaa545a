/* Added to the linker's own script for glyphwright.exe. The only unwind data
   left is libgcc's, for its 64-bit helpers (a bit count); nothing in the
   window unwinds or reads it (no exceptions, no start-up code to register
   it), so it goes. */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame*) }
}
INSERT BEFORE .text;

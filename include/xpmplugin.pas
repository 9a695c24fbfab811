// SPDX-License-Identifier: MIT
{ xpmplugin: XPM (X PixMap) load and save for a host imaging application,
  declared for Delphi and Free Pascal. xpmplugin.h is the reference: the
  calling protocol, the statuses and who owns what are documented there.

  A host loads the module at run time (LoadLibrary, or Free Pascal's
  dynlibs unit) and takes the two exports by name:

    Read := TReadXpm(GetProcAddress(Module, 'ReadXpm'));

  Reading takes two calls: a header query with Pixels = nil fills Width,
  Height and NColors; then the host allocates Width * Height * 3 bytes
  (blue, green, red per pixel, rows top to bottom) and calls ReadXpm again,
  which fills them. Check the allocation: Pixels = nil asks for the header
  query, so a failed allocation passed on makes the second call another
  query, which returns XpmSuccess with no pixel written. Writing is one
  call: WriteXpm(Path, @Image). A 32-bit host loads the 32-bit DLL, a
  64-bit host the 64-bit one. }
unit xpmplugin;

{$IFDEF FPC}
  {$MODE OBJFPC}
  {$PACKRECORDS 4}
{$ELSE}
  {$A4}
{$ENDIF}

interface

const
  { The statuses: libXpm's own values. }
  XpmColorError = 1;    { full read: all pixels written, a colour fell back to another key }
  XpmSuccess = 0;
  XpmOpenFailed = -1;   { the file could not be opened or created, or a save did not complete }
  XpmFileInvalid = -2;  { not XPM, damaged, or no longer the record's width and height }
  XpmNoMemory = -3;
  XpmColorFailed = -4;  { full read: a colour entry has no usable colour; nothing written }
  { WriteXpm's answer to Pixels = nil (the value of XpmColorError): no file touched. }
  XPMPLUGIN_NO_PIXELS = 1;

type
  { The host's image record, laid out as the C header fixes it: Width at
    byte 0, Height at 4, NColors at 8, Pixels at 12, packed to 4 bytes:
    16 bytes in a 32-bit host, 20 in a 64-bit one. Fields a host adds after
    Pixels are its own; the module does not touch them. }
  THostImage = record
    Width: LongWord;
    Height: LongWord;
    NColors: LongWord;
    Pixels: PByte;
  end;
  PHostImage = ^THostImage;

  { The exports, C calling convention (__cdecl on Windows). Path is an 8-bit
    string in the ANSI code page on Windows; nil reads standard input
    (writes standard output). WriteXpm reads the record and never writes it. }
  TReadXpm = function(Path: PAnsiChar; Image: PHostImage): LongInt; cdecl;
  TWriteXpm = function(Path: PAnsiChar; Image: PHostImage): LongInt; cdecl;

{ LongWord and LongInt have 32 bits in Free Pascal and in Delphi for
  Windows, but 64 in Delphi for 64-bit Linux, macOS and iOS: there this
  record would not be the C one. }
{$IF (SizeOf(LongWord) <> 4) or (SizeOf(LongInt) <> 4)}
  {$MESSAGE FATAL 'xpmplugin.pas needs 32-bit LongWord and LongInt'}
{$IFEND}

implementation

end.

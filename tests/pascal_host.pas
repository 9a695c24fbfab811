// SPDX-License-Identifier: MIT
{ A Free Pascal host built against include/xpmplugin.pas: loads the module
  with dynlibs, reads SAMPLE with the two calls, saves it to OUT and reads
  the copy back, and checks that THostImage is the C record (its size as
  the C compiler gives it, Pixels at byte 12).
  Usage: pascal_host MODULE SAMPLE OUT C_SIZEOF_HOSTIMAGE }
program pascal_host;

{$MODE OBJFPC}
{$H+}

uses
  SysUtils, dynlibs, xpmplugin;

var
  ReadXpm: TReadXpm;
  WriteXpm: TWriteXpm;

procedure Fail(const Why: string);
begin
  WriteLn(StdErr, 'pascal host: ', Why);
  Halt(1);
end;

{ The two-call read; the pixels in a block of GetMem's, or Fail. }
function ReadImage(const Path: string; out Image: THostImage): PByte;
var
  Status: LongInt;
  Size: PtrUInt;
begin
  Image.Width := 0;
  Image.Height := 0;
  Image.NColors := 0;
  Image.Pixels := nil;
  Status := ReadXpm(PAnsiChar(Path), @Image);
  if Status <> XpmSuccess then
    Fail(Format('header query of %s: status %d', [Path, Status]));
  { The product checked before it is made, as a C host does with SIZE_MAX. }
  if (Image.Width <> 0) and (Image.Height > High(PtrUInt) div 3 div Image.Width) then
    Fail(Format('%s: %u x %u pixels do not fit in memory', [Path, Image.Width, Image.Height]));
  Size := PtrUInt(Image.Width) * Image.Height * 3;
  { nil here would make the next call a second header query. }
  Result := GetMem(Size);
  if Result = nil then
    Fail(Format('%s: no memory for %u x %u pixels', [Path, Image.Width, Image.Height]));
  Image.Pixels := Result;
  Status := ReadXpm(PAnsiChar(Path), @Image);
  if (Status <> XpmSuccess) and (Status <> XpmColorError) then
    Fail(Format('full read of %s: status %d', [Path, Status]));
end;

var
  Module: TLibHandle;
  Image, Back: THostImage;
  Pixels, Reread: PByte;
  Status: LongInt;
begin
  if ParamCount <> 4 then
    Fail('usage: pascal_host MODULE SAMPLE OUT C_SIZEOF_HOSTIMAGE');
  if SizeOf(THostImage) <> StrToInt(ParamStr(4)) then
    Fail(Format('SizeOf(THostImage) is %d, the C record %s bytes', [SizeOf(THostImage), ParamStr(4)]));
  if (PtrUInt(@Image.Height) - PtrUInt(@Image) <> 4) or (PtrUInt(@Image.NColors) - PtrUInt(@Image) <> 8) or
     (PtrUInt(@Image.Pixels) - PtrUInt(@Image) <> 12) then
    Fail('THostImage''s fields are not at 0, 4, 8 and 12');
  { A failed allocation gives nil, as the C library's malloc does. }
  ReturnNilIfGrowHeapFails := True;

  Module := LoadLibrary(ParamStr(1));
  if Module = NilHandle then
    Fail('cannot load ' + ParamStr(1) + ': ' + GetLoadErrorStr);
  ReadXpm := TReadXpm(GetProcedureAddress(Module, 'ReadXpm'));
  WriteXpm := TWriteXpm(GetProcedureAddress(Module, 'WriteXpm'));
  if (ReadXpm = nil) or (WriteXpm = nil) then
    Fail(ParamStr(1) + ' is not an xpmplugin module');

  Pixels := ReadImage(ParamStr(2), Image);
  Status := WriteXpm(PAnsiChar(ParamStr(3)), @Image);
  if Status <> XpmSuccess then
    Fail(Format('save to %s: status %d', [ParamStr(3), Status]));
  Reread := ReadImage(ParamStr(3), Back);
  if (Back.Width <> Image.Width) or (Back.Height <> Image.Height) or
     (CompareByte(Pixels^, Reread^, SizeInt(Image.Width) * Image.Height * 3) <> 0) then
    Fail('the saved copy reads back different');
  WriteLn(Format('pascal host: %s %ux%u, %u colours; saved, read back the same; record %d bytes',
                 [ExtractFileName(ParamStr(2)), Image.Width, Image.Height, Image.NColors, SizeOf(THostImage)]));
  FreeMem(Reread);
  FreeMem(Pixels);
  UnloadLibrary(Module);
end.

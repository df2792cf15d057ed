#!/usr/bin/env python3
"""The steps of scripts/package-windows.sh that are easier in Python than in the shell:

  stage   gather the files a Windows user gets (programs, plug-in, the DLLs the programs import,
          README, licence texts, icon) into a folder, every file's time set to --epoch, and
          write the installer's lists of them (STAGE.files.nsh, STAGE.unfiles.nsh)
  lists   write those two lists for a folder staged before
  zip     pack a staged folder as a zip whose bytes depend only on the files and --epoch
  same    check that two stagings and their zips hold the same files and DLLs
"""
import argparse
import glob
import os
import shutil
import stat
import struct
import subprocess
import sys
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRIPLE = 'x86_64-w64-mingw32'


def imports(binary):
    """The DLL names a PE file imports, in lower case."""
    text = subprocess.run([TRIPLE + '-objdump', '-p', binary], check=True, capture_output=True,
                          text=True).stdout
    return [line.split(':', 1)[1].strip().lower() for line in text.splitlines()
            if line.strip().startswith('DLL Name:')]


def runtime_dirs(qt):
    libgcc = subprocess.run([TRIPLE + '-g++-posix', '-print-libgcc-file-name'], check=True,
                            capture_output=True, text=True).stdout.strip()
    dirs = [os.path.join(qt, 'bin')] if qt else []
    return dirs + [os.path.dirname(libgcc), '/usr/%s/lib' % TRIPLE]


def dll_closure(binaries, qt):
    """The DLLs that the binaries import, directly or through one another, that are not the
    system's own: each found in Qt's or the compiler's folders. Returns {name: path}."""
    where = {}
    for d in runtime_dirs(qt):
        for path in glob.glob(os.path.join(d, '*.dll')):
            where.setdefault(os.path.basename(path).lower(), path)
    found, todo = {}, list(binaries)
    while todo:
        for name in imports(todo.pop()):
            if name in where and name not in found:
                found[name] = where[name]
                todo.append(where[name])
    return found


def ico_from_png(png_path, ico_path):
    """An icon file holding the PNG picture as it is, which Windows reads since Vista."""
    data = open(png_path, 'rb').read()
    width, height = struct.unpack('>II', data[16:24])
    entry = struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32, len(data), 6 + 16)
    with open(ico_path, 'wb') as f:
        f.write(struct.pack('<HHH', 0, 1, 1) + entry + data)


def licence_texts(window, qt_source_version):
    """(file name in licences/, text) of everything the download ships besides our own code."""
    def read(path):
        with open(path, encoding='utf-8', errors='replace') as f:
            return f.read()
    texts = [
        ('zlib.txt', 'zlib, which deflates the PNG files, linked into plugins\\irvane.dll (the '
         'zlib licence). Its Debian copyright file:\n\n' + read('/usr/share/doc/libz-mingw-w64-dev/copyright')),
        ('liblzo2.txt', 'liblzo2, the LZO compression library, linked into plugins\\irvane.dll '
         '(GNU GPL version 2 or later, as this program). Its Debian copyright file:\n\n' +
         read('/usr/share/doc/liblzo2-2/copyright') + '\n\n' + read('/usr/share/common-licenses/GPL-2')),
        ('libsquish.txt', 'libsquish, which encodes the DXT blocks of textures replaced from pictures; '
         'linked into plugins\\irvane.dll (MIT). Its Debian copyright file:\n\n' +
         read('/usr/share/doc/libsquish0/copyright')),
        ('libspng.txt', 'libspng, which reads PNG pictures, over the zlib above; linked into '
         'plugins\\irvane.dll (BSD-2-Clause). Its Debian copyright file:\n\n' +
         read('/usr/share/doc/libspng0/copyright')),
        ('mingw-w64-runtime.txt', 'The mingw-w64 runtime (start-up code, C runtime glue and '
         'winpthreads) linked into the programs' + (' and shipped as libwinpthread-1.dll' if window else '') +
         '. Its Debian copyright file:\n\n' + read('/usr/share/doc/mingw-w64-x86-64-dev/copyright')),
        ('gcc-runtime.txt', 'The GCC runtime libraries (libgcc, libstdc++) linked into the programs' +
         (' and shipped as libgcc_s_seh-1.dll and libstdc++-6.dll' if window else '') +
         ', under the GNU GPL version 3 with the GCC Runtime Library Exception. Their Debian '
         'copyright file:\n\n' + read('/usr/share/doc/gcc-mingw-w64-base/copyright')),
    ]
    if window:
        texts.append(('Qt.txt', 'The Qt 6 libraries (Qt6*.dll, platforms\\qwindows.dll and the '
                      'style plug-in) are used under the GNU Lesser General Public License, version 3, '
                      'below, followed by the GNU GPL version 3 it builds on. They are Qt %s, built '
                      'unmodified from Debian\'s source package qt6-base %s (`apt-get source '
                      'qt6-base=%s` on Debian, or from https://download.qt.io/archive/qt/), with the '
                      'options in scripts/build-windows-gui.sh of this program\'s source. You may '
                      'replace these DLLs with your own build of the same Qt version.\n\n'
                      % (qt_source_version.split('+')[0], qt_source_version, qt_source_version) +
                      read('/usr/share/common-licenses/LGPL-3') + '\n\n' + read('/usr/share/common-licenses/GPL-3')))
    return texts


def qt_source_version(qt):
    for src in glob.glob(os.path.join(os.path.dirname(qt), 'src', 'qt6-base_*.dsc')):
        return os.path.basename(src)[len('qt6-base_'):-len('.dsc')]
    out = subprocess.run(['dpkg-query', '-W', '-f=${Version}', 'qt6-base-dev'], capture_output=True, text=True)
    return out.stdout.strip() or 'unknown'


def walk(stage):
    """Every file below stage, relative, '/' between folders, sorted."""
    files = []
    for dirpath, dirnames, filenames in os.walk(stage):
        dirnames.sort()
        for name in sorted(filenames):
            files.append(os.path.relpath(os.path.join(dirpath, name), stage).replace(os.sep, '/'))
    return sorted(files)


def write_lists(stage):
    files = walk(stage)
    folders = sorted({os.path.dirname(f) for f in files if os.path.dirname(f)}, key=lambda d: (-d.count('/'), d))
    install, remove = [], []
    current = None
    for f in files:
        folder = os.path.dirname(f)
        if folder != current:
            install.append('SetOutPath "$INSTDIR%s"' % ('\\' + folder.replace('/', '\\') if folder else ''))
            current = folder
        install.append('File "%s"' % os.path.join(stage, f))
        remove.append('Delete "$INSTDIR\\%s"' % f.replace('/', '\\'))
    for d in folders:
        remove.append('RMDir "$INSTDIR\\%s"' % d.replace('/', '\\'))
    with open(stage + '.files.nsh', 'w', encoding='utf-8') as fh:
        fh.write('\n'.join(install) + '\n')
    with open(stage + '.unfiles.nsh', 'w', encoding='utf-8') as fh:
        fh.write('\n'.join(remove) + '\n')


def set_times(stage, epoch):
    for f in walk(stage):
        os.utime(os.path.join(stage, f), (epoch, epoch))


def stage(args):
    out = args.out
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(os.path.join(out, 'plugins'))
    window = args.window == '1'
    programs = ['vorlen-cli.exe'] + (['vorlen.exe'] if window else [])
    for p in programs:
        shutil.copy(os.path.join(args.build, p), out)
    shutil.copy(os.path.join(args.build, 'plugins', 'irvane.dll'), os.path.join(out, 'plugins'))
    binaries = [os.path.join(out, p) for p in programs] + [os.path.join(out, 'plugins', 'irvane.dll')]
    if window:
        # Qt finds its platform plug-in (and the native style) beside the program.
        for folder, pattern in (('platforms', 'qwindows.dll'), ('styles', 'qwindowsvistastyle.dll')):
            for path in glob.glob(os.path.join(args.qt, 'plugins', folder, pattern)):
                os.makedirs(os.path.join(out, folder), exist_ok=True)
                shutil.copy(path, os.path.join(out, folder))
                binaries.append(os.path.join(out, folder, os.path.basename(path)))
        if not os.path.exists(os.path.join(out, 'platforms', 'qwindows.dll')):
            sys.exit('package: no qwindows.dll in %s' % args.qt)
    dlls = dll_closure(binaries, args.qt)
    if window and not any(n.startswith('qt6') for n in dlls):
        sys.exit('package: vorlen.exe imports no Qt DLL that could be found in %s' % args.qt)
    for name, path in sorted(dlls.items()):
        shutil.copy(path, out)
    shutil.copy(os.path.join(ROOT, 'README.md'), out)
    shutil.copy(os.path.join(ROOT, 'LICENSE'), os.path.join(out, 'LICENSE.txt'))
    os.makedirs(os.path.join(out, 'licences'))
    for name, text in licence_texts(window, qt_source_version(args.qt) if window else ''):
        with open(os.path.join(out, 'licences', name), 'w', encoding='utf-8', newline='\r\n') as f:
            f.write(text)
    ico_from_png(os.path.join(ROOT, 'host/resources/vorlen.png'), os.path.join(out, 'vorlen.ico'))
    for f in walk(out):
        os.chmod(os.path.join(out, f), 0o644)
    set_times(out, args.epoch)
    write_lists(out)
    print('package: staged %d files, DLLs: %s' % (len(walk(out)), ', '.join(sorted(dlls)) or 'none'))


def make_zip(args):
    tmp = args.out + '.part'
    when = time.gmtime(max(args.epoch, 315532800))[:6]
    with zipfile.ZipFile(tmp, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for f in walk(args.stage):
            info = zipfile.ZipInfo(args.top + '/' + f, date_time=when)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (stat.S_IFREG | 0o644) << 16
            info.create_system = 0
            with open(os.path.join(args.stage, f), 'rb') as fh:
                z.writestr(info, fh.read())
    os.replace(tmp, args.out)


def same(args):
    def dlls(files):
        return sorted(f for f in files if f.lower().endswith('.dll'))
    a, b = walk(args.first), walk(args.second)
    za = sorted(zipfile.ZipFile(args.first_zip).namelist())
    zb = sorted(zipfile.ZipFile(args.second_zip).namelist())
    top = len(za[0].split('/')[0]) + 1 if za else 0
    problems = []
    if a != b:
        problems.append('the two stagings differ: %s' % sorted(set(a) ^ set(b)))
    if za != zb:
        problems.append('the two zips differ: %s' % sorted(set(za) ^ set(zb)))
    if [n[top:] for n in za] != a:
        problems.append('the zip does not hold the installer\'s files')
    if problems:
        sys.exit('package: ' + '; '.join(problems))
    print('package: two builds give the same %d files and the same DLLs (%s)' % (len(a), ', '.join(dlls(a))))


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest='step', required=True)
    s = sub.add_parser('stage')
    s.add_argument('--build', required=True)
    s.add_argument('--qt', default='')
    s.add_argument('--window', default='0')
    s.add_argument('--version', required=True)
    s.add_argument('--epoch', type=int, required=True)
    s.add_argument('--out', required=True)
    s = sub.add_parser('lists')
    s.add_argument('--stage', required=True)
    s = sub.add_parser('zip')
    s.add_argument('--stage', required=True)
    s.add_argument('--epoch', type=int, required=True)
    s.add_argument('--out', required=True)
    s.add_argument('--top', required=True)
    s = sub.add_parser('same')
    for name in ('--first', '--second', '--first-zip', '--second-zip'):
        s.add_argument(name, required=True)
    args = p.parse_args()
    if args.step == 'stage':
        stage(args)
    elif args.step == 'lists':
        write_lists(args.stage)
    elif args.step == 'zip':
        make_zip(args)
    else:
        same(args)


if __name__ == '__main__':
    main()

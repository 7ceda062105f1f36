#!/usr/bin/env bash
# Installs the Python package with pip into a fresh virtual environment, as
# the README says, and uses it from another directory: the three calls, the
# shipped dictionary, the stub, python -m detoken and the detoken script, and
# the metadata.
#   python_install_test.sh SOURCE_DIR PYTHON
set -euo pipefail
source=$1
python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" -m venv --system-site-packages "$work/venv"
# pip builds in place: on a copy of the sources, so that its build
# directory goes with the run.
mkdir "$work/source"
tar -C "$source" --exclude='./build*' --exclude='./python/build' --exclude='./python/*.egg-info' \
  --exclude='./.git' -cf - . | tar -C "$work/source" -xf -
"$work/venv/bin/pip" install --quiet --no-build-isolation --no-index "$work/source/python"
cd /
venv_python=$work/venv/bin/python
out=$("$venv_python" -c 'import detoken; print(detoken.Detokenizer("en")("He said , &quot; hi &quot; ."))')
[ "$out" = 'He said, "hi".' ] || { echo "English gave: $out" >&2; exit 1; }
out=$("$venv_python" -c 'import detoken; d = detoken.Detokenizer(); print(d("他 说 , \" 好 . \""), d.dictionary)')
package=$("$venv_python" -c 'import detoken, os; print(os.path.dirname(detoken.__file__))')
[ "$out" = "他说，“好。” $package/punct.dict" ] || { echo "Chinese gave: $out" >&2; exit 1; }
case "$package" in "$work/venv/"*) ;; *) echo "imported from $package, not the environment" >&2; exit 1;; esac
[ -f "$package/__init__.pyi" ] && [ -f "$package/py.typed" ] || { echo "no stub" >&2; exit 1; }
out=$("$venv_python" -c 'import detoken; print(detoken.Detokenizer("zh").detokenize_lines(["a , b", b"c . d"], threads=2))')
[ "$out" = "['a, b', b'c\\xe3\\x80\\x82d']" ] || { echo "detokenize_lines gave: $out" >&2; exit 1; }
out=$(printf 'a , b\n' | "$venv_python" -m detoken -j 2)
[ "$out" = 'a, b' ] || { echo "python -m detoken gave: $out" >&2; exit 1; }
# The same filter as a command of the environment, under the command's name.
out=$(printf 'a , b\n' | "$work/venv/bin/detoken" -j 2)
[ "$out" = 'a, b' ] || { echo "the environment's detoken gave: $out" >&2; exit 1; }
[ "$("$work/venv/bin/detoken" --help)" = "$("$venv_python" -m detoken --help)" ] ||
  { echo "the environment's detoken is not python -m detoken" >&2; exit 1; }
out=$("$venv_python" -c 'from importlib.metadata import metadata; m = metadata("detoken"); print(m["Summary"]); print(m["License"])')
[ "$out" = $'Fast, exact detokenizer for machine translation output, in any language\nAll rights reserved: the sources carry no licence grant' ] ||
  { echo "the package's metadata: $out" >&2; exit 1; }
echo "pip installed detoken $("$venv_python" -c 'import detoken; print(detoken.__version__)') into a fresh environment; it works from /"

#!/bin/sh
# Regenerates the translation sources from the code and the forms.
#
#   scripts/i18n-update.sh            updates app/translations/*.ts in place
#   scripts/i18n-update.sh DIR        writes (or updates) the same files in DIR
#
# The program's texts (the platform layer's message titles and the link
# libraries' messages, marked PLAT_TRANSLATE_NOOP, among them) go
# to en_us.ts, zh_hk.ts and zh_cn.ts; the panel plug-ins' texts go to
# en-us-plugin.ts (English, loaded beside en_us.qm) and to zh_hk.ts and
# zh_cn.ts, the only files loaded for those two languages.
# Texts no longer in the code are dropped; new ones arrive unfinished and
# need their translation (see app/translations/glossary.md).
# LUPDATE names another lupdate (Qt 5) than the one on the PATH.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/app/translations}
lupdate=${LUPDATE:-lupdate}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$root"

list=$(mktemp)
trap 'rm -f "$list" "$list.app" "$list.plugins"' EXIT
{
    find app -path app/tests -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.ui' \) -print
    echo platform/src/MessageBox.cpp
    grep -rl --include='*.cpp' --exclude-dir=tests PLAT_TRANSLATE_NOOP link
} | LC_ALL=C sort >"$list.app"
find plugins -path plugins/tests -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.ui' \) -print | LC_ALL=C sort >"$list.plugins"

run() {
    "$lupdate" -silent -locations none -no-ui-lines -no-obsolete -source-language zh_CN \
        -tr-function-alias QT_TRANSLATE_NOOP+=PLAT_TRANSLATE_NOOP "$@"
}
cat "$list.app" >"$list"
run @"$list" -target-language en_US -ts "$out/en_us.ts"
cat "$list.plugins" >"$list"
run @"$list" -target-language en_US -ts "$out/en-us-plugin.ts"
cat "$list.app" "$list.plugins" >"$list"
run @"$list" -target-language zh_HK -ts "$out/zh_hk.ts"
run @"$list" -target-language zh_CN -ts "$out/zh_cn.ts"

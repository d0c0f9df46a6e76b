#!/bin/bash
# End-to-end run of the File commands of k480cfg4 in tmux: the new configuration at start,
# "Сохранить Как..." through the full-screen dialog (and the question before a file is
# replaced), then with -W the plain file list of "Открыть...", the name field of "Экспорт...",
# "Сохранить" to the exported name, "Новая конфигурация", files that do not parse or hold
# faulty values, and "Конец Работы".
# Usage: files_e2e.sh <folder of k480cfg4> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
e2e_init k480cfg4
command -v xmllint >/dev/null || { echo "xmllint missing"; exit 77; }

# valid_config <file>: exists, well-formed, refers to the stylesheet.
valid_config() {
    [ -s "$1" ] || { fail "$1 was not written"; return; }
    xmllint --noout "$1" || fail "$1 is not well-formed XML"
    grep -qF '<?xml-stylesheet type="text/xsl" href="lumicor4.xsl"?>' "$1" ||
        fail "$1 has no stylesheet instruction"
}

D=$(make_folder files)

# 1. Start-up and "Сохранить Как..." with the full-screen dialog.
start "$D" k480cfg4
wait_text "Создана новая конфигурация"
keys M-a
wait_text "Сохранить Как..."
keys К                          # hot key of "Сохранить Как..."
wait_text "Сохранить конфигурацию K480 в файл"
wait_text "Имя файла:  0000.xml"  # the device number of the new configuration, decimal
wait_text "Тип файлов: Файлы конфигурации (*.xml)"
keys Enter
wait_text "Сохранен 0000.xml"
valid_config "$D/0000.xml"
# Again: the dialog asks before the file is replaced.
keys M-a К
wait_text "Имя файла:  0000.xml"
keys Enter
wait_text "Файл 0000.xml уже существует."
wait_text "Заменить его? (Y/n или Д/н. Enter = Да)"
keys Y
poll 20 shows_times 2 "Сохранен 0000.xml" || stop_run "the replaced file was not reported"
valid_config "$D/0000.xml"
keys M-a End Enter              # "Конец Работы"
wait_exit "$D" 0
no_error_log "$D"

# 2. With -W: the plain list of "Открыть...".
start "$D" k480cfg4 -W
wait_text "Создана новая конфигурация"
keys M-a Down Enter             # "Открыть..."
wait_text "Выберите файл"
wait_text "(Esc - отказ от загрузки)"
wait_text "0000.xml"
wait_text "k480std4.xml"
keys 0 Enter                    # type-ahead onto 0000.xml
wait_text "Загружен 0000.xml"
wait_gone "Выберите файл"

# "Экспорт...": the name field proposes the device number; the typed name gets ".xml".
keys M-a Э
wait_text "Введите имя файла и нажмите Enter (Esc - отказ от сохранения)"
wait_text "0000.xml"
keys C-y                        # clears the field from the cursor on
keys e x p o r t 1 Enter
wait_text "Сохранен export1.xml"
valid_config "$D/export1.xml"
grep -q "<msg-group-desc" "$D/export1.xml" || fail "the export lacks the descriptor tables"

# "Сохранить" now writes the exported name (the export became the current file).
rm -f "$D/export1.xml"
keys M-a С
poll 20 test -s "$D/export1.xml" || fail "Сохранить did not write export1.xml"
valid_config "$D/export1.xml"

# "Новая конфигурация" again, then the end.
keys M-a Н
poll 20 shows_times 2 "Создана новая конфигурация" || stop_run "no second new configuration"
# A file that does not parse: the parser's box, and no configuration is left.
printf '<?xml version="1.0"?>\n<uop id="12">\n<description>x</descr>\n' >"$D/broken.xml"
keys M-a Down Enter
wait_text "Выберите файл"
keys b Enter
wait_text " Разрушен документ! "
wait_text "Ошибка в XML файле. Строка 3. Текст:"
wait_text "mismatched tag"
keys Enter
wait_gone " Разрушен документ! "
keys M-a С
wait_text "Нет конфигурации - ни новой, ни из файла, ни из устройства!"

# A file with faulty values: each is reported, the rest is taken.
printf '<?xml version="1.0"?>\n<uop id="10000" type="K480"><system-partition>150</system-partition></uop>\n' \
    >"$D/values.xml"
keys M-a Down Enter
wait_text "Выберите файл"
keys v Enter
wait_text "Ошибка в номере устройства: <10000>"
wait_text "Неверный раздел системных извещений 150"
wait_text "Загружен values.xml"

keys M-a End Enter
wait_exit "$D" 0
no_error_log "$D"
[ -e "$D/q47iuoka7nosi1gned9nogat2ta.xml" ] && fail "browser file left behind"

e2e_done

#!/usr/bin/env bash
# Makes the manual pages from this tree's programs, as the package does, and holds them to the
# programs: every command and option of every --help is in its page and every option a page
# documents is in a --help; man finds nothing to warn about; each page has the usual sections;
# and every example of the pages is a command line the program takes.
#   manual_pages_test.sh SOURCE_DIR WORK_DIR VERSION BIN_DIR "PROGRAMS BUILT IN THIS TREE"
set -euo pipefail
source_dir=$1
work=$2
version=$3
bin=$4
read -r -a built <<<"$5"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
maker=$source_dir/packaging/manual-pages.py

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
is_built() { [[ " ${built[*]} " == *" $1 "* ]]; }
for tool in man groff python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (man-db, python3)"; exit 1; }
done

rm -rf "$work" && mkdir -p "$work/pages" "$work/scratch"
pages=$work/pages
sed "s/@PROJECT_VERSION@/$version/" "$source_dir/packaging/kalvora.1" >"$pages/kalvora.1"
page_list=("$pages/kalvora.1")
make_page() { # KIND PROGRAM PAGE
    if python3 "$maker" "$1" "$bin/$2" "$version" "$pages/$3"; then
        page_list+=("$pages/$3")
    else
        fail "manual-pages.py $1 fails"
    fi
}
make_page sim kalvora-chamber-sim kalvora-chamber-sim.1
if is_built kalvora-cli; then
    make_page cli kalvora-cli kalvora-cli.1
    make_page conf kalvora-cli kalvora.conf.5
fi
is_built kalvora-plot && make_page plot kalvora-plot kalvora-plot.1
for tool in kalvora-cli kalvora-plot; do
    is_built "$tool" || echo "NOTE: no page of $tool checked: not built in this tree"
done

echo "=== warnings and sections"
for page in "${page_list[@]}"; do
    name=$(basename "$page")
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null
        groff -man -ww -z -K utf8 -T utf8 "$page" 2>&1)
    [ -z "$warnings" ] || fail "$name: $warnings"
    required=(NAME SYNOPSIS DESCRIPTION OPTIONS FILES EXAMPLES "SEE ALSO")
    [[ $name == *.1 ]] && required+=("EXIT STATUS")
    [[ $name == kalvora-cli.1 || $name == kalvora-plot.1 ]] && required+=(COMMANDS ENVIRONMENT)
    [ "$name" = kalvora.1 ] && required+=(ENVIRONMENT)
    for section in "${required[@]}"; do
        grep -qxF ".SH $section" "$page" || fail "$name has no $section"
    done
    # The manual's pages a page points to are installed from docs/.
    while read -r file; do
        [ -e "$source_dir/docs/${file#/usr/share/doc/kalvora/}" ] ||
            fail "$name names $file, which is not in docs/"
    done < <(sed 's/\\-/-/g' "$page" |
        grep -oE '/usr/share/doc/kalvora/[A-Za-z0-9_.-]*[A-Za-z0-9]' || true)
done

# The option names of a --help, one a line: the entries that start with "  -".
help_options() {
    "$@" --help | grep -oE '^  (-[a-zA-Z], )?--[a-z][a-z0-9-]*' | sed 's/^  //; s/, /\n/' |
        sort -u
}
# Both ways: the options of `PROGRAM ARGS... --help` against those of PART of the page.
same_options() { # PAGE PART PROGRAM ARGS...
    local page=$1 part=$2
    shift 2
    [ -f "$page" ] || return 0 # not made: said above
    local from_help from_page
    from_help=$(help_options "$bin/$1" "${@:2}" | grep -vxE -- "${skipped:-^$}" || true)
    from_page=$(python3 "$maker" options "$page" "$part" | sort -u)
    [ -n "$from_help" ] || fail "no options read from $* --help"
    local missing extra
    missing=$(comm -23 <(echo "$from_help") <(echo "$from_page") | tr '\n' ' ')
    extra=$(comm -13 <(echo "$from_help") <(echo "$from_page") | tr '\n' ' ')
    [ -z "$missing" ] || fail "$(basename "$page") ($part) lacks $missing(from $* --help)"
    [ -z "$extra" ] || fail "$(basename "$page") ($part) names $extra(not in $* --help)"
    return 0
}
same_commands() { # PAGE "COMMANDS OF THE HELP"
    local from_page
    [ -f "$1" ] || return 0
    from_page=$(python3 "$maker" commands "$1" | sort -u)
    [ "$(sort -u <<<"$2")" = "$from_page" ] ||
        fail "$(basename "$1") has the commands: ${from_page//$'\n'/ }; the help: ${2//$'\n'/ }"
}

echo "=== options and commands"
same_options "$pages/kalvora.1" OPTIONS kalvora
same_options "$pages/kalvora-chamber-sim.1" OPTIONS kalvora-chamber-sim
if is_built kalvora-cli; then
    page=$pages/kalvora-cli.1
    same_options "$page" OPTIONS kalvora-cli
    # The commands are the Commands block's entries, up to their arguments in capitals.
    commands=$("$bin/kalvora-cli" --help |
        awk '/^Commands:/ { on = 1; next } !/^  / { on = 0 } on' |
        sed -nE 's/^  ([a-z][a-z-]*( [a-z][a-z-]*)*).*/\1/p')
    [ -n "$commands" ] || fail "no commands read from kalvora-cli --help"
    same_commands "$page" "$commands"
    while read -r command; do
        # shellcheck disable=SC2086 # "audit show" is a command and its action
        same_options "$page" "$command" kalvora-cli $command
    done <<<"$commands"
    skipped='-h|--help|--config' same_options "$pages/kalvora.conf.5" OPTIONS kalvora-cli log
fi
if is_built kalvora-plot; then
    page=$pages/kalvora-plot.1
    same_options "$page" OPTIONS kalvora-plot
    # The help names its commands in its text ("kalvora-plot report ..."); a word is a command
    # when its own --help is another one, of that command.
    top_usage=$("$bin/kalvora-plot" --help | head -1)
    commands=""
    for word in $("$bin/kalvora-plot" --help | tr '\n' ' ' | grep -oE 'kalvora-plot +[a-z]+' |
        awk '{ print $2 }' | sort -u); do
        usage=$("$bin/kalvora-plot" "$word" --help | head -1)
        [ "$usage" != "$top_usage" ] && [[ " $usage " == *" $word "* ]] && commands+="$word"$'\n'
    done
    commands=${commands%$'\n'}
    [ -n "$commands" ] || fail "no commands read from kalvora-plot --help"
    same_commands "$page" "$commands"
    while read -r command; do
        same_options "$page" "$command" kalvora-plot "$command"
    done <<<"$commands"
fi

echo "=== examples"
# Each example that runs one of the programs is a command line the program takes: with --help
# added it answers 0, where an unknown command or option exits 2 (a --config file is read before
# the options are: the one the quick start makes is /dev/null here). One that checks or draws the
# manual's program file (thermocycle.csv) without a chamber or a window runs for real on the
# example program.
cp "$source_dir/docs/example-program.csv" "$work/scratch/thermocycle.csv"
words_of() { # the words of a shell line, quotes removed and nothing expanded, one a line
    python3 -c 'import shlex, sys; print("\n".join(shlex.split(sys.argv[1])))' "$1"
}
for page in "${page_list[@]}"; do
    name=$(basename "$page")
    ours=0
    while IFS= read -r line; do
        mapfile -t words < <(words_of "$line")
        while [[ ${words[0]:-} =~ ^[A-Z_][A-Z0-9_]*= ]]; do words=("${words[@]:1}"); done
        [ "${words[0]:-}" = sudo ] && [ "${words[1]:-}" = -u ] && words=("${words[@]:3}")
        program=${words[0]:-}
        [[ " kalvora kalvora-cli kalvora-plot kalvora-chamber-sim " == *" $program "* ]] || continue
        ours=$((ours + 1))
        is_built "$program" || continue
        arguments=()
        previous=""
        for word in "${words[@]:1}"; do
            if [ "$previous" = --config ]; then
                arguments+=(/dev/null)
            elif [[ $word != "&" && ! $word =~ ^[0-9]*[\<\>] ]]; then
                arguments+=("$word")
            fi
            previous=$word
        done
        output=$(cd "$work/scratch" && timeout 60 "$bin/$program" "${arguments[@]}" --help 2>&1) ||
            fail "$name: the example is refused: $line: $output"
        if [[ " ${arguments[*]} " == *" thermocycle.csv "* ]] &&
            [[ " ${arguments[*]} " == *" --dry-run "* || " ${arguments[*]} " == *" -o "* ]]; then
            output=$(cd "$work/scratch" && timeout 60 "$bin/$program" "${arguments[@]}" 2>&1) ||
                fail "$name: the example fails: $line: $output"
        fi
    done < <(python3 "$maker" examples "$page")
    [ "$ours" -gt 0 ] || fail "$name has no example that runs a program of the package"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "The manual pages match the programs."

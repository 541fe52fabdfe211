#!/usr/bin/env bash
# Makes the worked example of docs/conditions.md: a program of three steps run by the simulated
# chamber (10 °C/min, an overshoot of 3 °C, ±0.3 °C of noise), logged by kalvora-cli on the
# same fast clock (faketime, 12 times), a calibration with two points, and from them the
# report's conditions section (docs/example-conditions.pdf, its page as a PNG) and the JSON of
# `kalvora-plot conditions`. Takes about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target kalvora-cli kalvora-plot kalvora-chamber-sim >/dev/null
if locale -a 2>/dev/null | grep -qix 'ru_RU.utf-\?8'; then
    export LC_ALL=ru_RU.UTF-8
fi
speed=12
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
./build/kalvora-chamber-sim --link "$work/chamber" --speed-up "$speed" --rate 10 --overshoot 3 \
    --temperature-noise 0.3 --seed 7 &
pids+=($!)
sleep 1
mkdir "$work/logs"
LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1 FAKETIME="+0 x$speed" \
    ./build/kalvora-cli log 1 --period 5 --csv --timeout 1000 --tries 3 --dir "$work/logs" \
    --port "$work/chamber" --share "$work/link" &
logger=$!
pids+=("$logger")
while [ ! -L "$work/link" ]; do sleep 0.2; done
# temperature, stabilisation hours and minutes, time-to-mode hours and minutes
printf '%s\n' "50,0,2,0,3" "30,0,2,0,2" "30,0,1,0,0" >docs/example-conditions-program.csv
through=(--port "$work/link" --confirm --timeout 15000)
./build/kalvora-cli write-program 1 docs/example-conditions-program.csv --program 1 --cycles 1 \
    "${through[@]}"
./build/kalvora-cli start-program 1 1 "${through[@]}"
sleep 55 # about 11 simulated minutes: the program's 10 and a little
kill -TERM "$logger"
wait "$logger" || true
cat >docs/example-calibration.yaml <<'YAML'
chambers:
  1:
    certificate: K-117/2026
    calibrated: 2026-06-02
    due: 2027-06-01
    corrections:
      - { at: 0, correction: 0.4 }
      - { at: 100, correction: -0.3 }
YAML
csv=("$work"/logs/*.csv)
./build/kalvora-plot conditions "${csv[0]}" --tolerance 1 --rate-tolerance 20 \
    --calibration docs/example-calibration.yaml --json >docs/example-conditions.json || true
./build/kalvora-plot report "${csv[0]}" --tolerance 1 --rate-tolerance 20 \
    --calibration docs/example-calibration.yaml -o docs/example-conditions.pdf \
    --title "Пример: три шага на имитаторе" --customer "Пример заказчика"
pdftotext docs/example-conditions.pdf "$work/report.txt"
page=$(awk '/\f/{n++} /Условия испытания по шагам/{print n+1; exit}' "$work/report.txt")
pdftoppm -r 80 -f "$page" -l "$page" -png -singlefile docs/example-conditions.pdf \
    docs/example-conditions-section
ls -l docs/example-conditions* docs/example-calibration.yaml

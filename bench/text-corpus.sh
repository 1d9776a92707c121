#!/usr/bin/env bash
# Writes the on-screen text corpus that bench_TextCorpus reads: short clips with captions drawn by
# ffmpeg's drawtext over flat colour, gradients, colour bars, testsrc2, noise and moving generated
# pictures, in 16:9 and 9:16, plus clips without text over the busy pictures. Every caption's times are
# known exactly; its true box comes from a second rendering of the same text alone on black.
#
#   bench/text-corpus.sh DIR [CASES_PER_FAMILY] [FREE_SECONDS]
#
# DIR/manifest.tsv lists one clip a line: id, family, aspect, width, height, start, end, text file, font,
# size, colour, style, position (text-free clips have an empty text file and no times).
set -euo pipefail

dir=${1:?usage: text-corpus.sh DIR [CASES_PER_FAMILY] [FREE_SECONDS]}
cases=${2:-6}
freeSeconds=${3:-30}
fonts=/usr/share/fonts/truetype/dejavu
mkdir -p "$dir/text"
manifest="$dir/manifest.tsv"
: >"$manifest"

families=(flat gradient bars testsrc2 noise mandelbrot life cellauto)
faces=(DejaVuSans DejaVuSans-Bold DejaVuSerif DejaVuSansCondensed-Bold DejaVuSansMono DejaVuSerif-Bold)
sizes=(24 32 48 64 80 96 120)
colours=(white yellow white black white yellow)
styles=(plain outline shadow box plain outline box)
texts=("SUMMER SALE" "Jane Doe, Head of Sales" "Only 29.99 this week" "Visit northwind.example"
    "Limited offer" "NEW FLAVOUR" "Terms apply. See store for details." "Ends Sunday")

# The lavfi source of a background family at a size, for a number of seconds.
background() {
    local family=$1 w=$2 h=$3 seconds=$4 seed=$5
    case $family in
    flat)
        local tints=(0x2a4a6a 0x6b6b6b 0x1e2a1e 0x703030)
        echo "color=c=${tints[$((seed % 4))]}:s=${w}x${h}:r=25:d=$seconds" ;;
    gradient) echo "gradients=s=${w}x${h}:r=25:d=$seconds:speed=0.03:seed=$seed" ;;
    bars) echo "smptehdbars=s=${w}x${h}:r=25:d=$seconds" ;;
    testsrc2) echo "testsrc2=s=${w}x${h}:r=25:d=$seconds" ;;
    noise) echo "color=c=gray:s=${w}x${h}:r=25:d=$seconds,noise=alls=70:allf=t+u:all_seed=$seed" ;;
    mandelbrot) echo "mandelbrot=s=${w}x${h}:r=25,trim=duration=$seconds" ;;
    life)
        echo "life=s=$((w / 4))x$((h / 4)):r=25:mold=10:ratio=0.15:seed=$seed:life_color=#e8d040:death_color=#1a2040:mold_color=#5060a0,trim=duration=$seconds,scale=${w}x${h}:flags=neighbor" ;;
    cellauto)
        echo "cellauto=s=$((w / 4))x$((h / 4)):r=25:rule=110:random_fill_ratio=0.5:seed=$seed,trim=duration=$seconds,scale=${w}x${h}:flags=neighbor,format=yuv420p" ;;
    esac
}

encode() { # source filter output
    ffmpeg -nostdin -v error -y -threads 2 -f lavfi -i "$1" -vf "$2" -c:v libx264 -preset veryfast -crf 16 \
        -pix_fmt yuv420p -an "$3"
}

jobs=0
run() {
    "$@" &
    jobs=$((jobs + 1))
    if ((jobs >= 3)); then
        wait -n || true
        jobs=$((jobs - 1))
    fi
}

n=0
for family in "${families[@]}"; do
    for aspect in 16:9 9:16; do
        if [[ $aspect == 16:9 ]]; then w=1920 h=1080; else w=1080 h=1920; fi
        for ((c = 0; c < cases; c++)); do
            n=$((n + 1))
            id=$(printf '%s-%s-%02d' "$family" "${aspect/:/x}" "$c")
            face=${faces[$(((n + c) % ${#faces[@]}))]}
            size=${sizes[$(((n * 3 + c) % ${#sizes[@]}))]}
            colour=${colours[$(((n + 2 * c) % ${#colours[@]}))]}
            style=${styles[$(((n * 5 + c) % ${#styles[@]}))]}
            # Pick the first phrase, from this case's own, that fits 90 % of the width.
            text=""
            for ((k = 0; k < ${#texts[@]}; k++)); do
                candidate=${texts[$(((n + k) % ${#texts[@]}))]}
                if ((${#candidate} * size * 62 / 100 <= w * 9 / 10)); then text=$candidate; break; fi
            done
            [[ -n $text ]] || text="SALE"
            positions=(lower centre top)
            position=${positions[$(((n + c) % 3))]}
            if [[ $aspect == 9:16 && $position == lower ]]; then position=band; fi
            case $position in
            lower) x="w*0.08" y="h*0.78" ;;
            band) x="(w-text_w)/2" y="h*0.80" ;;
            centre) x="(w-text_w)/2" y="(h-text_h)/2" ;;
            top) x="(w-text_w)/2" y="h*0.07" ;;
            esac
            start=$(printf '%.2f' "$(echo "1.0 + 0.04 * $((n % 12))" | bc -l)")
            end=$(printf '%.2f' "$(echo "$start + 3.0 + 0.04 * $((n % 7))" | bc -l)")
            printf '%s' "$text" >"$dir/text/$id.txt"

            font="fontfile=$fonts/$face.ttf:textfile=$dir/text/$id.txt:fontsize=$size:x=$x:y=$y"
            look="fontcolor=$colour"
            border=$((size / 20 > 1 ? size / 20 : 1))
            case $style in
            outline)
                if [[ $colour == black ]]; then look+=":borderw=$border:bordercolor=white"
                else look+=":borderw=$border:bordercolor=black"; fi ;;
            shadow) look+=":shadowx=$border:shadowy=$border:shadowcolor=black@0.7" ;;
            box)
                if [[ $colour == black ]]; then look+=":box=1:boxcolor=white@0.8:boxborderw=$((size / 4))"
                else look+=":box=1:boxcolor=black@0.55:boxborderw=$((size / 4))"; fi ;;
            esac
            # Black text needs light ground: on a busy picture it gets a light box.
            if [[ $colour == black && $style != box && $style != outline ]]; then
                look+=":box=1:boxcolor=white@0.8:boxborderw=$((size / 4))"
            fi
            run encode "$(background "$family" $w $h 6 $n)" \
                "drawtext=$font:$look:enable='between(t,$start,$end)'" "$dir/$id.mp4"
            run ffmpeg -nostdin -v error -y -f lavfi -i "color=black:s=${w}x${h}" -vf \
                "drawtext=$font:fontcolor=white" -frames:v 1 "$dir/$id-truth.png"
            printf '%s\t%s\t%s\t%d\t%d\t%s\t%s\t%s\t%s\t%d\t%s\t%s\t%s\n' "$id" "$family" "$aspect" $w $h \
                "$start" "$end" "text/$id.txt" "$face" "$size" "$colour" "$style" "$position" >>"$manifest"
        done
        if [[ $family != flat ]]; then
            id="free-$family-${aspect/:/x}"
            run encode "$(background "$family" $w $h "$freeSeconds" $((n + 100)))" "null" "$dir/$id.mp4"
            printf '%s\t%s\t%s\t%d\t%d\t\t\t\t\t0\t\t\t\n' "$id" "$family" "$aspect" $w $h >>"$manifest"
        fi
    done
done
wait
echo "$(wc -l <"$manifest") clips in $dir"

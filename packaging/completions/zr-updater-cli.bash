# bash completion for zr-updater-cli
_zr_updater_cli() {
  local cur prev words cword
  _init_completion -s || return

  local commands="list info check update self-update history replay"
  local device="--products --demo --demo-speed --demo-fault --json --timeout --product --verbose --record"
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      list | info | check | update | self-update | history | replay)
        command=${words[i]}
        break
        ;;
    esac
  done

  case $prev in
    --products | --firmware | --record)
      _filedir
      return
      ;;
    --output)
      _filedir
      return
      ;;
    --demo-fault)
      local faults
      faults=$("${words[0]}" update --demo-fault help 2>/dev/null | awk '{print $1}')
      COMPREPLY=($(compgen -W "help $faults" -- "$cur"))
      return
      ;;
    --demo-speed | --timeout | --product | --expect-version | --language | --limit)
      return
      ;;
  esac

  local options
  case $command in
    "") options="--help --version" ;;
    list) options="--help --demo --json --identify" ;;
    info | check) options="--help $device" ;;
    update) options="--help $device --firmware --expect-version --language --yes" ;;
    self-update) options="--help --output --run --json --verbose --products --demo --demo-speed --demo-fault" ;;
    history) options="--help --json --limit" ;;
    replay) options="--help --firmware --json --verbose" ;;
  esac
  if [[ -z $command && $cur != -* ]]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
  elif [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ $command == replay ]]; then
    _filedir
  fi
} && complete -F _zr_updater_cli zr-updater-cli

# fish completion for zr-updater-cli
set -l commands list info check update self-update history replay
complete -c zr-updater-cli -f
complete -c zr-updater-cli -n "not __fish_seen_subcommand_from $commands" -l help -d 'show the help'
complete -c zr-updater-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'print the version'
complete -c zr-updater-cli -n "not __fish_seen_subcommand_from $commands" -a list -d "list the headsets' HID interfaces"
complete -c zr-updater-cli -n "not __fish_seen_subcommand_from $commands" -a info -d "show the headset's model, versions and address"
complete -c zr-updater-cli -n "not __fish_seen_subcommand_from $commands" -a check -d "compare the headset's firmware with the server's list"
complete -c zr-updater-cli -n "not __fish_seen_subcommand_from $commands" -a update -d "update the headset's firmware"
complete -c zr-updater-cli -n "not __fish_seen_subcommand_from $commands" -a self-update -d 'check for a newer version of this updater'
complete -c zr-updater-cli -n "not __fish_seen_subcommand_from $commands" -a history -d 'show the recorded update attempts'
complete -c zr-updater-cli -n "not __fish_seen_subcommand_from $commands" -a replay -d 'play a record of HID traffic'

set -l demo info check update self-update
complete -c zr-updater-cli -n "__fish_seen_subcommand_from $demo" -l products -r -F -d 'read this products file'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from $demo" -l demo -d 'work on an emulated headset'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from $demo" -l demo-speed -x -d 'run the emulated time N times faster'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from $demo" -l demo-fault -x -a "help (zr-updater-cli update --demo-fault help 2>/dev/null | string replace -r ' .*' '')" -d 'inject one fault into the demo'

set -l device info check update
complete -c zr-updater-cli -n "__fish_seen_subcommand_from $device" -l timeout -x -d 'seconds to wait for the headset'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from $device" -l product -x -d 'the headset of this product ID'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from $device" -l record -r -F -d 'write every HID call to FILE'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from $device self-update replay" -l verbose -d 'say more'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from $device list self-update history replay" -l json -d 'JSON output'

complete -c zr-updater-cli -n "__fish_seen_subcommand_from list" -l identify -d "read each headset's model and firmware"
complete -c zr-updater-cli -n "__fish_seen_subcommand_from list" -l demo -d "list the demo's headsets"
complete -c zr-updater-cli -n "__fish_seen_subcommand_from update replay" -l firmware -r -F -d 'the firmware container to install'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from update" -l expect-version -x -d 'the version the restarted headset must report'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from update" -l language -x -d 'install the list entry of this language'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from update" -s y -l yes -d 'do not ask before updating'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from self-update" -l output -r -F -d 'save the checked installer here'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from self-update" -l run -d 'start the installer once it is saved'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from history" -l limit -x -d 'the newest N attempts'
complete -c zr-updater-cli -n "__fish_seen_subcommand_from replay" -F -d 'the record'

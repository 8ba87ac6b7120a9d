<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>ComputerChoice</name>
    <message>
        <source>Лёгкий</source>
        <translation>Easy</translation>
    </message>
    <message>
        <source>Обычный</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Сильный</source>
        <translation>Strong</translation>
    </message>
    <message>
        <source>Как сильно играет компьютер</source>
        <translation>How well the computer plays</translation>
    </message>
</context>
<context>
    <name>GameSettings</name>
    <message>
        <source>Файл настроек %1 испорчен (%2). Настройки сброшены. %3</source>
        <translation>The settings file %1 is damaged (%2). The settings are back to their defaults. %3</translation>
    </message>
    <message>
        <source>Старый файл сохранён как %1.</source>
        <translation>The old file is kept as %1.</translation>
    </message>
    <message>
        <source>это не файл</source>
        <translation>it is not a file</translation>
    </message>
    <message>
        <source>слишком велик</source>
        <translation>it is too large</translation>
    </message>
    <message>
        <source>не читается</source>
        <translation>it cannot be read</translation>
    </message>
    <message>
        <source>это не файл настроек</source>
        <translation>it is not a settings file</translation>
    </message>
    <message>
        <source>это не настройки Кругобоя</source>
        <translation>it holds no Krugoboy settings</translation>
    </message>
    <message>
        <source>неверное значение %1</source>
        <translation>a wrong value of %1</translation>
    </message>
    <message>
        <source>Не удалось записать настройки в %1.</source>
        <translation>The settings could not be written to %1.</translation>
    </message>
</context>
<context>
    <name>KeyBindings</name>
    <message>
        <source>Влево</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Вправо</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>Бросок прямо</source>
        <translation>Throw straight</translation>
    </message>
    <message>
        <source>Бросок влево</source>
        <translation>Throw left</translation>
    </message>
    <message>
        <source>Бросок вправо</source>
        <translation>Throw right</translation>
    </message>
    <message>
        <source>Нет такого действия.</source>
        <translation>There is no such action.</translation>
    </message>
    <message>
        <source>Escape выходит в меню, его занять нельзя.</source>
        <translation>Escape leaves for the menu; it cannot be taken.</translation>
    </message>
    <message>
        <source>F11 включает полный экран, его занять нельзя.</source>
        <translation>F11 switches full screen; it cannot be taken.</translation>
    </message>
    <message>
        <source>P ставит игру на паузу, его занять нельзя.</source>
        <translation>P pauses the game; it cannot be taken.</translation>
    </message>
    <message>
        <source>Эту клавишу игра не различает.</source>
        <translation>The game cannot tell this key apart.</translation>
    </message>
    <message>
        <source>Кл. %1</source>
        <translation>Keypad %1</translation>
    </message>
    <message>
        <source>Пробел</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>Кл. *</source>
        <translation>Keypad *</translation>
    </message>
    <message>
        <source>Кл. +</source>
        <translation>Keypad +</translation>
    </message>
    <message>
        <source>Кл. -</source>
        <translation>Keypad -</translation>
    </message>
    <message>
        <source>Кл. /</source>
        <translation>Keypad /</translation>
    </message>
    <message>
        <source>Кл. ,</source>
        <translation>Keypad ,</translation>
    </message>
    <message>
        <source>Код %1</source>
        <translation>Code %1</translation>
    </message>
    <message>
        <source>Ось %1 −</source>
        <translation>Axis %1 −</translation>
    </message>
    <message>
        <source>Ось %1 +</source>
        <translation>Axis %1 +</translation>
    </message>
    <message>
        <source>Кнопка %1</source>
        <translation>Button %1</translation>
    </message>
</context>
<context>
    <name>KeysPanel</name>
    <message>
        <source>Клавиши</source>
        <translation>Keys</translation>
    </message>
    <message>
        <source>Красные</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>Синие</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>Клавиша</source>
        <translation>Key</translation>
    </message>
    <message>
        <source>Джойстик</source>
        <translation>Joystick</translation>
    </message>
    <message>
        <source>Второй джойстик играет за синих</source>
        <translation>A second joystick plays blue</translation>
    </message>
    <message>
        <source>Синие без цифр. блока</source>
        <translation>Blue without keypad</translation>
    </message>
    <message>
        <source>Как было</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>ОТМЕНА</source>
        <translation>CANCEL</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>красных</source>
        <translation>Red&apos;s</translation>
    </message>
    <message>
        <source>синих</source>
        <translation>Blue&apos;s</translation>
    </message>
    <message>
        <source>«%1» %2: нажмите кнопку джойстика или отклоните ручку. Escape — отмена.</source>
        <translation>%2 “%1”: press a joystick button or move the stick. Escape cancels.</translation>
    </message>
    <message>
        <source>«%1» %2: нажмите новую клавишу. Escape — отмена.</source>
        <translation>%2 “%1”: press the new key. Escape cancels.</translation>
    </message>
    <message>
        <source>Нажмите на клавишу действия, затем новую клавишу. Клавиша служит одному действию; Escape, F11 и P (когда он ставит паузу) не занять. Эти клавиши открываются клавишей F1 в меню.</source>
        <translation>Click an action&apos;s key, then press the new key. A key serves one action only; Escape, F11 and P (while it pauses) cannot be taken. F1 in the menu opens these keys.</translation>
    </message>
    <message>
        <source>Джойстик молчит: ничего не изменено.</source>
        <translation>The joystick said nothing: nothing was changed.</translation>
    </message>
</context>
<context>
    <name>NetMatch</name>
    <message>
        <source>Нет сервера встреч: %1</source>
        <translation>No meeting server: %1</translation>
    </message>
    <message>
        <source>Сервер встреч не отвечает.</source>
        <translation>The meeting server does not answer.</translation>
    </message>
    <message>
        <source>Матча с таким кодом нет: проверьте код.</source>
        <translation>There is no match with this code: check the code.</translation>
    </message>
    <message>
        <source>Сервер встреч переполнен: попробуйте позже.</source>
        <translation>The meeting server is full: try again later.</translation>
    </message>
    <message>
        <source>Слишком много попыток: подождите немного.</source>
        <translation>Too many tries: wait a little.</translation>
    </message>
    <message>
        <source>ждём код матча от сервера встреч</source>
        <translation>waiting for a match code from the meeting server</translation>
    </message>
    <message>
        <source>ищем матч %1</source>
        <translation>looking for match %1</translation>
    </message>
    <message>
        <source>код матча %1: назовите его другому игроку</source>
        <translation>match code %1: tell it to the other player</translation>
    </message>
    <message>
        <source>Порт %1 занят: матч здесь не открыть.</source>
        <translation>Port %1 is in use: no match can be opened here.</translation>
    </message>
    <message>
        <source>Сеть недоступна: матч не начать.</source>
        <translation>The network is not available: no match can start.</translation>
    </message>
    <message>
        <source>Хозяин матча «%1» не найден.</source>
        <translation>The host “%1” was not found.</translation>
    </message>
    <message>
        <source>Ждём второго игрока: порт %1</source>
        <translation>Waiting for the other player: port %1</translation>
    </message>
    <message>
        <source>Звоним хозяину матча %1:%2</source>
        <translation>Calling the host %1:%2</translation>
    </message>
    <message>
        <source>Связь прервана: ждём другого игрока %1 с из %2</source>
        <translation>The link is interrupted: waiting for the other player, %1 s of %2</translation>
    </message>
    <message>
        <source>Связь восстановлена</source>
        <translation>The link is back</translation>
    </message>
    <message>
        <source>Матч начинает хозяин</source>
        <translation>The host starts the match</translation>
    </message>
    <message>
        <source>Второй игрок ещё не подключился</source>
        <translation>The other player has not joined yet</translation>
    </message>
    <message>
        <source>Имена и лимит фрагов: не длиннее %1 байт, без управляющих знаков</source>
        <translation>Names and the frag limit: at most %1 bytes, no control characters</translation>
    </message>
    <message>
        <source>Второй игрок здесь: можно начинать</source>
        <translation>The other player is here: the match can start</translation>
    </message>
    <message>
        <source>Мы у хозяина матча</source>
        <translation>Joined the host&apos;s match</translation>
    </message>
    <message>
        <source>Другой игрок вышел из матча.</source>
        <translation>The other player left the match.</translation>
    </message>
    <message>
        <source>Матч разошёлся у двух игроков на кадре %1.</source>
        <translation>The match went out of step between the players at frame %1.</translation>
    </message>
    <message>
        <source>Другой игрок молчит уже %1 с: матч окончен.</source>
        <translation>No word from the other player for %1 s: the match is over.</translation>
    </message>
    <message>
        <source>У другого игрока другая версия игры.</source>
        <translation>The other player runs another version of the game.</translation>
    </message>
    <message>
        <source>Пакеты другого игрока противоречат друг другу: матч окончен.</source>
        <translation>The other player&apos;s packets contradict each other: the match is over.</translation>
    </message>
    <message>
        <source>Хозяин уже играет матч с другим игроком.</source>
        <translation>The host is already playing a match with someone else.</translation>
    </message>
    <message>
        <source>У хозяина матча другая версия игры.</source>
        <translation>The host runs another version of the game.</translation>
    </message>
    <message>
        <source>Связь с другим игроком оборвалась.</source>
        <translation>The link to the other player broke off.</translation>
    </message>
    <message>
        <source>красные, по сети</source>
        <translation>red, online</translation>
    </message>
    <message>
        <source>синие, по сети</source>
        <translation>blue, online</translation>
    </message>
    <message>
        <source>%1, пинг %2 мс, откат %3, впереди на %4, потери %5 %</source>
        <translation>%1, ping %2 ms, rollback %3, ahead %4, loss %5 %</translation>
    </message>
    <message>
        <source>красные</source>
        <translation>red</translation>
    </message>
    <message>
        <source>синие</source>
        <translation>blue</translation>
    </message>
    <message>
        <source>Зритель: матч ведут игроки</source>
        <translation>Watcher: the players run the match</translation>
    </message>
    <message>
        <source>Зритель: связь с хозяином прервана, ждём %1 с</source>
        <translation>Watcher: the link to the host is interrupted, waiting %1 s</translation>
    </message>
    <message>
        <source>Зритель</source>
        <translation>Watcher</translation>
    </message>
    <message>
        <source>Мы снова в матче</source>
        <translation>Back in the match</translation>
    </message>
    <message>
        <source>Зритель: ждём матч от хозяина</source>
        <translation>Watcher: waiting for the match from the host</translation>
    </message>
    <message>
        <source>Матч у зрителя разошёлся с матчем игроков на кадре %1.</source>
        <translation>The watched match went out of step with the players&apos; at frame %1.</translation>
    </message>
    <message>
        <source>Хозяин прислал то, чего в матче не бывает: просмотр окончен.</source>
        <translation>The host sent what no match holds: watching is over.</translation>
    </message>
    <message>
        <source>Матч окончен: хозяин вышел.</source>
        <translation>The match is over: the host has left.</translation>
    </message>
    <message>
        <source>Матч уже смотрят %1 зрителей: больше мест нет.</source>
        <translation>%1 watchers already watch this match: there is no room for more.</translation>
    </message>
    <message>
        <source>Зритель отстал от матча слишком далеко: просмотр окончен.</source>
        <translation>This watcher fell too far behind the match: watching is over.</translation>
    </message>
    <message>
        <source>Связь с хозяином матча оборвалась.</source>
        <translation>The link to the host of the match broke.</translation>
    </message>
    <message>
        <source>зритель матча %1</source>
        <translation>watching the match of %1</translation>
    </message>
    <message>
        <source>Зритель: ищем матч %1</source>
        <translation>Watcher: looking for match %1</translation>
    </message>
    <message>
        <source>Зритель: звоним хозяину матча %1</source>
        <translation>Watcher: calling the host %1</translation>
    </message>
    <message>
        <source>Хозяин матча %1 не отвечает.</source>
        <translation>The host %1 does not answer.</translation>
    </message>
</context>
<context>
    <name>OnlinePanel</name>
    <message>
        <source>Игра по сети</source>
        <translation>Online play</translation>
    </message>
    <message>
        <source>Сервер встреч:</source>
        <translation>Meeting server:</translation>
    </message>
    <message>
        <source>СОЗДАТЬ МАТЧ</source>
        <translation>HOST A MATCH</translation>
    </message>
    <message>
        <source>Код матча даст сервер встреч; в локальной сети матч виден и без него.</source>
        <translation>The meeting server gives the code; on the local network the match shows without it.</translation>
    </message>
    <message>
        <source>Код или адрес:</source>
        <translation>Code or address:</translation>
    </message>
    <message>
        <source>ВОЙТИ</source>
        <translation>JOIN</translation>
    </message>
    <message>
        <source>В локальной сети:</source>
        <translation>On the local network:</translation>
    </message>
    <message>
        <source>К НЕМУ</source>
        <translation>JOIN IT</translation>
    </message>
    <message>
        <source>НАЗАД</source>
        <translation>BACK</translation>
    </message>
    <message>
        <source>ОТМЕНА</source>
        <translation>CANCEL</translation>
    </message>
    <message>
        <source>Или смотреть этот матч, ничего в нём не меняя:</source>
        <translation>Or watch this match, changing nothing in it:</translation>
    </message>
    <message>
        <source>СМОТРЕТЬ</source>
        <translation>WATCH</translation>
    </message>
</context>
<context>
    <name>OnlinePlay</name>
    <message>
        <source>ПО СЕТИ</source>
        <translation>ONLINE</translation>
    </message>
    <message>
        <source>Игра по сети: F2 в меню</source>
        <translation>Online play: F2 in the menu</translation>
    </message>
    <message>
        <source>Выберите матч в списке локальной сети.</source>
        <translation>Pick a match in the local network list.</translation>
    </message>
    <message>
        <source>Сервер встреч: имя или адрес и, если нужно, порт (например meet.example.org:27961).</source>
        <translation>Meeting server: a name or an address and, if needed, a port (for example meet.example.org:27961).</translation>
    </message>
    <message>
        <source>порт %1</source>
        <translation>port %1</translation>
    </message>
    <message>
        <source>…</source>
        <translation>…</translation>
    </message>
    <message>
        <source>ждём второго игрока</source>
        <translation>waiting for the second player</translation>
    </message>
    <message>
        <source>Сервера встреч нет: второй игрок входит по адресу этой машины и порту %1 или находит матч «%2» в локальной сети.</source>
        <translation>No meeting server: the second player joins by this machine&apos;s address and port %1, or finds the match “%2” on the local network.</translation>
    </message>
    <message>
        <source>Назовите этот код второму игроку: он вводит его в поле «Код или адрес». В локальной сети матч виден как «%1».</source>
        <translation>Tell this code to the second player, who types it into “Code or address”. On the local network the match is seen as “%1”.</translation>
    </message>
    <message>
        <source>Введите код матча или адрес хозяина.</source>
        <translation>Type the match code or the host&apos;s address.</translation>
    </message>
    <message>
        <source>«%1» — не код матча: в коде %2 знаков, цифры 2–9 и латинские буквы без I, L и O. Адрес пишется с точками или с портом (имя:27960).</source>
        <translation>“%1” is not a match code: a code has %2 characters, the digits 2–9 and the Latin letters but I, L and O. An address has dots or a port (name:27960).</translation>
    </message>
    <message>
        <source>Чтобы войти по коду, нужен сервер встреч.</source>
        <translation>Joining by code needs a meeting server.</translation>
    </message>
    <message>
        <source>Адрес хозяина: имя или IP и, если нужно, порт (например 192.168.1.5:27960).</source>
        <translation>The host&apos;s address: a name or an IP and, if needed, a port (for example 192.168.1.5:27960).</translation>
    </message>
    <message>
        <source>ищем матч</source>
        <translation>looking for the match</translation>
    </message>
    <message>
        <source>звоним хозяину матча</source>
        <translation>calling the match&apos;s host</translation>
    </message>
    <message>
        <source>без имени</source>
        <translation>no name</translation>
    </message>
    <message>
        <source>ПОКИНУТЬ</source>
        <translation>LEAVE</translation>
    </message>
    <message>
        <source>Выйти из матча по сети в меню</source>
        <translation>Leave the net match for the menu</translation>
    </message>
    <message>
        <source>Зритель видит матч чуть позже игроков и ничего в нём не меняет.</source>
        <translation>A watcher sees the match a little after the players and changes nothing in it.</translation>
    </message>
</context>
<context>
    <name>PlayerOptions</name>
    <message>
        <source>ПАУЗА</source>
        <translation>PAUSE</translation>
    </message>
    <message>
        <source>P — играть дальше</source>
        <translation>P — play on</translation>
    </message>
    <message>
        <source>В сетевой игре — правила игры как есть</source>
        <translation>In a net match — the game&apos;s own rules</translation>
    </message>
</context>
<context>
    <name>SettingsPanel</name>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Громкость звуков</source>
        <translation>Sound volume</translation>
    </message>
    <message>
        <source>Громкость музыки</source>
        <translation>Music volume</translation>
    </message>
    <message>
        <source>Во весь экран (F11)</source>
        <translation>Full screen (F11)</translation>
    </message>
    <message>
        <source>Пауза по клавише P</source>
        <translation>Pause with the P key</translation>
    </message>
    <message>
        <source>Пауза, когда окно теряет фокус</source>
        <translation>Pause when the window loses focus</translation>
    </message>
    <message>
        <source>Новые правила</source>
        <translation>Modern rules</translation>
    </message>
    <message>
        <source>Каждый матч из меню — с 0 : 0 на чистой арене, «Рестарт» обнуляет фраги на панели, гул поля смолкает с концом матча, имя синих видно на чёрном, надпись победителя целиком.</source>
        <translation>Every match from the menu starts from 0 : 0 on a clean arena, “Restart” resets the frags on the panel, the field&apos;s hum stops with the match, blue&apos;s name is readable on black, the winner&apos;s banner is whole.</translation>
    </message>
    <message>
        <source>КЛАВИШИ</source>
        <translation>KEYS</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Клавиши, громкость, экран:
F1 в меню</source>
        <translation>Keys, volume, screen:
F1 in the menu</translation>
    </message>
</context>
<context>
    <name>TfmMain</name>
    <message>
        <source>КРУГОБОЙ</source>
        <translation>KRUGOBOY</translation>
    </message>
    <message>
        <source>Фраги</source>
        <translation>Frags</translation>
    </message>
    <message>
        <source>Фраги : </source>
        <translation>Frags : </translation>
    </message>
    <message>
        <source>Cиний !!!</source>
        <translation>Blue !!!</translation>
    </message>
    <message>
        <source>Крассный !!!</source>
        <translation>Red !!!</translation>
    </message>
</context>
<context>
    <name>TfmMainForm</name>
    <message>
        <source>Кругобой v1.7 Beta</source>
        <translation>Krugoboy v1.7 Beta</translation>
    </message>
    <message>
        <source>Фраги</source>
        <translation>Frags</translation>
    </message>
    <message>
        <source>ИГРАТЬ</source>
        <translation>PLAY</translation>
    </message>
    <message>
        <source>ЗВУКИ</source>
        <translation>SOUND</translation>
    </message>
    <message>
        <source>ВЫХОД</source>
        <translation>QUIT</translation>
    </message>
    <message>
        <source>Игра</source>
        <translation>Game</translation>
    </message>
    <message>
        <source>ПРОТИВ</source>
        <translation>VERSUS</translation>
    </message>
    <message>
        <source>Лимит фрагов:</source>
        <translation>Frag limit:</translation>
    </message>
    <message>
        <source>Человек</source>
        <translation>Human</translation>
    </message>
    <message>
        <source>Компьютер</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>ОТМЕНА</source>
        <translation>CANCEL</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Кругобой — свободная игра. Её можно бесплатно копировать, дарить друзьям и запускать сколько угодно, ни у кого не спрашивая разрешения. Игра даётся такой, какая есть, без каких-либо гарантий. Играйте честно и берегите клавиатуру!</source>
        <translation>Krugoboy is a free game. You may copy it free of charge, give it to your friends and play it as often as you like, without asking anyone&apos;s permission. The game comes as it is, without any warranty. Play fair and be kind to your keyboard!</translation>
    </message>
    <message>
        <source>КРУГОБОЙ v1.7 Beta.
Игра на двоих.
Программа:
команда Кругобоя
Картинки и звуки:
команда Кругобоя
Музыка:
команда Кругобоя
Спасибо за игру!</source>
        <translation>KRUGOBOY v1.7 Beta.
A game for two.
Program:
the Krugoboy team
Pictures, sounds:
the Krugoboy team
Music:
the Krugoboy team
Thanks for playing!</translation>
    </message>
    <message>
        <source>Звуки</source>
        <translation>Sounds</translation>
    </message>
    <message>
        <source>Музыка</source>
        <translation>Music</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>ОБ ИГРЕ</source>
        <translation>ABOUT</translation>
    </message>
    <message>
        <source>Рестарт</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>Меню</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Quit</translation>
    </message>
</context>
</TS>

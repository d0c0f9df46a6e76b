<?xml version="1.0" encoding="UTF-8"?>
<!-- Показ конфигурации ППКОП K480 в виде страницы HTML.
     Типы шлейфов, тамперов, выходов, протоколов и группы извещений показываются названиями,
     когда файл несет таблицы описаний (полное сохранение), иначе номерами. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:output method="html" encoding="UTF-8" indent="yes"
                doctype-public="-//W3C//DTD HTML 4.01//EN"/>

    <xsl:key name="loop-type" match="/uop/loop-types-desc/code" use="@id"/>
    <xsl:key name="dpin-type" match="/uop/dpins-types-desc/code" use="@id"/>
    <xsl:key name="relay-type" match="/uop/relay-types-desc/code" use="@id"/>
    <xsl:key name="proto-type" match="/uop/proto-types-desc/code" use="@id"/>
    <xsl:key name="class-type" match="/uop/classtypes-desc/code" use="@id"/>
    <xsl:key name="sms-code" match="/uop/sms-codes-desc/code" use="@id"/>
    <xsl:key name="sreg-name" match="/uop/sreg-desc/code" use="@id"/>
    <xsl:key name="x10-type" match="/uop/x10-types/x10-type" use="@id"/>
    <xsl:key name="boot-mode" match="/uop/boot-mode-desc/code" use="@id"/>
    <xsl:key name="fire-reset" match="/uop/fire-reset-desc/code" use="@id"/>
    <xsl:key name="gsm-switch" match="/uop/gsm-switch-desc/code" use="@id"/>
    <xsl:key name="template" match="/uop/msg-template" use="@id"/>

    <!-- A name from a table, or the number when the file has no such entry. -->
    <xsl:template name="named">
        <xsl:param name="node"/>
        <xsl:param name="number"/>
        <xsl:choose>
            <xsl:when test="$node">
                <xsl:value-of select="normalize-space($node)"/>
                <span class="num"> (<xsl:value-of select="$number"/>)</span>
            </xsl:when>
            <xsl:otherwise><xsl:value-of select="$number"/></xsl:otherwise>
        </xsl:choose>
    </xsl:template>

    <xsl:template name="yes">
        <xsl:param name="value"/>
        <xsl:choose>
            <xsl:when test="$value = 'Y' or $value = 'y' or $value = '1'">да</xsl:when>
            <xsl:when test="$value">нет</xsl:when>
            <xsl:otherwise>-</xsl:otherwise>
        </xsl:choose>
    </xsl:template>

    <xsl:template name="row">
        <xsl:param name="label"/>
        <xsl:param name="value"/>
        <xsl:if test="string($value) != ''">
            <tr><th><xsl:value-of select="$label"/></th><td><xsl:value-of select="$value"/></td></tr>
        </xsl:if>
    </xsl:template>

    <xsl:template match="/">
        <html>
            <head>
                <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
                <title>Конфигурация ППКОП <xsl:value-of select="uop/@type"/> № <xsl:value-of select="uop/@id"/></title>
                <style type="text/css">
                    body { font-family: Arial, sans-serif; font-size: 10pt; margin: 1em 2em; }
                    h1 { font-size: 16pt; } h2 { font-size: 12pt; margin-top: 1.5em; border-bottom: 1px solid #888; }
                    table { border-collapse: collapse; margin: 0.3em 0; }
                    th, td { border: 1px solid #aaa; padding: 2px 6px; text-align: left; vertical-align: top; }
                    th { background: #e8e8f0; font-weight: normal; }
                    .num { color: #777; font-size: 8pt; }
                    .desc { font-style: italic; }
                </style>
            </head>
            <body>
                <xsl:apply-templates select="uop"/>
            </body>
        </html>
    </xsl:template>

    <xsl:template match="uop">
        <h1>Конфигурация ППКОП <xsl:value-of select="@type"/>, устройство № <xsl:value-of select="@id"/></h1>
        <table>
            <xsl:call-template name="row"><xsl:with-param name="label">Версия файла</xsl:with-param><xsl:with-param name="value" select="@version"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Описание</xsl:with-param><xsl:with-param name="value" select="description"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Время записи в прибор</xsl:with-param><xsl:with-param name="value" select="cfgwritetime"/></xsl:call-template>
            <tr><th>Защита паролем</th><td><xsl:call-template name="yes"><xsl:with-param name="value" select="@protect"/></xsl:call-template></td></tr>
            <tr><th>Постановка при вскрытом корпусе</th><td><xsl:call-template name="yes"><xsl:with-param name="value" select="@arm-with-tamper"/></xsl:call-template></td></tr>
        </table>
        <xsl:if test="big-description">
            <h2>Типовой проект</h2>
            <pre><xsl:value-of select="big-description"/></pre>
        </xsl:if>
        <xsl:call-template name="general"/>
        <xsl:call-template name="communication"/>
        <xsl:apply-templates select="loops"/>
        <xsl:apply-templates select="dpins"/>
        <xsl:apply-templates select="relays"/>
        <xsl:apply-templates select="openc"/>
        <xsl:apply-templates select="sound"/>
        <xsl:apply-templates select="keys"/>
        <xsl:if test="keyboard">
            <h2>Клавиатуры</h2>
            <table>
                <tr><th>Адрес</th><th>Тип</th><th>Разделы</th><th>Время ожидания, мин</th><th>Флаги</th></tr>
                <xsl:for-each select="keyboard">
                    <tr><td><xsl:value-of select="@addr"/></td><td><xsl:value-of select="@type"/></td>
                        <td><xsl:value-of select="@partition"/></td><td><xsl:value-of select="@standbytime"/></td>
                        <td><xsl:value-of select="@kbdflags"/></td></tr>
                </xsl:for-each>
            </table>
        </xsl:if>
        <xsl:apply-templates select="ds1820"/>
        <xsl:apply-templates select="x10devs"/>
        <xsl:call-template name="phones"/>
        <xsl:apply-templates select="gprs"/>
        <xsl:apply-templates select="ethernet"/>
        <xsl:apply-templates select="ecfg-server"/>
        <xsl:if test="recpt">
            <h2>Получатели извещений</h2>
            <xsl:apply-templates select="recpt"/>
        </xsl:if>
        <xsl:apply-templates select="ussd-req"/>
        <xsl:if test="sregs">
            <h2>S-регистры</h2>
            <xsl:for-each select="sregs">
                <table>
                    <tr><th colspan="3">Канал: <xsl:choose><xsl:when test="@type = 'gsm'">GSM</xsl:when><xsl:otherwise>телефонная линия</xsl:otherwise></xsl:choose></th></tr>
                    <xsl:for-each select="sreg">
                        <tr><td>S<xsl:value-of select="@id"/></td><td><xsl:value-of select="key('sreg-name', @id)"/></td><td><xsl:value-of select="@value"/></td></tr>
                    </xsl:for-each>
                </table>
            </xsl:for-each>
        </xsl:if>
        <xsl:apply-templates select="msg-group-desc"/>
        <xsl:if test="msg-template">
            <h2>Шаблоны фильтров извещений</h2>
            <table>
                <tr><th>Шаблон</th><th>Описание</th><th>Группы</th></tr>
                <xsl:for-each select="msg-template">
                    <tr><td><xsl:value-of select="@id"/></td><td><xsl:value-of select="description"/></td><td><xsl:value-of select="group"/></td></tr>
                </xsl:for-each>
            </table>
        </xsl:if>
    </xsl:template>

    <xsl:template match="msg-group-desc">
        <h2>Группы извещений</h2>
        <table>
            <tr><th>Группа</th><th>Код Contact ID</th><th>Извещение</th></tr>
            <xsl:for-each select="group">
                <tr><th colspan="3"><xsl:value-of select="@id"/>. <xsl:value-of select="@desc"/></th></tr>
                <xsl:for-each select="code">
                    <tr><td><xsl:value-of select="@id"/></td><td><xsl:value-of select="@ademco"/></td><td><xsl:value-of select="."/></td></tr>
                </xsl:for-each>
            </xsl:for-each>
        </table>
    </xsl:template>

    <xsl:template name="general">
        <h2>Общие настройки</h2>
        <table>
            <tr><th>Режим после включения</th><td><xsl:call-template name="named"><xsl:with-param name="node" select="key('boot-mode', boot-mode)"/><xsl:with-param name="number" select="boot-mode"/></xsl:call-template></td></tr>
            <tr><th>Пароль прибора</th><td><xsl:choose><xsl:when test="passw">задан</xsl:when><xsl:otherwise>не задан</xsl:otherwise></xsl:choose></td></tr>
            <xsl:if test="pin-code"><tr><th>PIN-коды SIM-карт</th><td>заданы</td></tr></xsl:if>
            <xsl:call-template name="row"><xsl:with-param name="label">Код страны</xsl:with-param><xsl:with-param name="value" select="phone-numbering-map/@country-code"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Выход на межгород</xsl:with-param><xsl:with-param name="value" select="phone-numbering-map/@icity"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Период проверки аккумулятора, мин</xsl:with-param><xsl:with-param name="value" select="accu-check-time/@value"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Задержка на выход, с</xsl:with-param><xsl:with-param name="value" select="delay-for-out"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Задержка на вход, с</xsl:with-param><xsl:with-param name="value" select="delay-for-in"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Время нарушения шлейфа, мс</xsl:with-param><xsl:with-param name="value" select="breaktime"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Время восстановления шлейфа, мс</xsl:with-param><xsl:with-param name="value" select="loop-settle-time"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Стабилизация шлейфов</xsl:with-param><xsl:with-param name="value" select="loop-stabilization"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Взятие после тревоги, мин</xsl:with-param><xsl:with-param name="value" select="take-after-alarm-time"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Период трех тревог, мин</xsl:with-param><xsl:with-param name="value" select="three-breaks-period"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Повтор тревоги, мин</xsl:with-param><xsl:with-param name="value" select="alarm-repeat-period"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Дрейф шлейфов</xsl:with-param><xsl:with-param name="value" select="drifts/drift"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Адресных шлейфов на прибор, не более</xsl:with-param><xsl:with-param name="value" select="max-css-per-panel"/></xsl:call-template>
            <tr><th>Постановка только при сети 220 В</th><td><xsl:call-template name="yes"><xsl:with-param name="value" select="arm220only/@value"/></xsl:call-template></td></tr>
            <tr><th>Запрет постановки без связи</th><td><xsl:call-template name="yes"><xsl:with-param name="value" select="lock-arm-when-nocomm/@value"/></xsl:call-template></td></tr>
            <tr><th>Упрощенная проверка шлейфов</th><td><xsl:choose><xsl:when test="lazy-check">да</xsl:when><xsl:otherwise>нет</xsl:otherwise></xsl:choose></td></tr>
            <tr><th>Сирена при входе</th><td><xsl:choose><xsl:when test="entry-siren">да</xsl:when><xsl:otherwise>нет</xsl:otherwise></xsl:choose></td></tr>
            <xsl:call-template name="row"><xsl:with-param name="label">Пороги шлейфа, Ом</xsl:with-param><xsl:with-param name="value" select="concat(lowlevel-om, ' / ', highlevel-om)"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Пороги пожарного шлейфа, Ом</xsl:with-param><xsl:with-param name="value" select="concat(fire-short-om, ' / ', fire-break-om)"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Задержка и время отключения пожарных шлейфов, с</xsl:with-param><xsl:with-param name="value" select="concat(fire-off-delay, ' / ', fire-off-time)"/></xsl:call-template>
            <tr><th>Сброс пожарных шлейфов</th><td><xsl:call-template name="named"><xsl:with-param name="node" select="key('fire-reset', fire-reset-mode)"/><xsl:with-param name="number" select="fire-reset-mode"/></xsl:call-template></td></tr>
            <xsl:call-template name="row"><xsl:with-param name="label">Раздел системных извещений</xsl:with-param><xsl:with-param name="value" select="system-partition"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Дом X10</xsl:with-param><xsl:with-param name="value" select="x10-house"/></xsl:call-template>
            <tr><th>Скрывать коды ключей</th><td><xsl:call-template name="yes"><xsl:with-param name="value" select="string(hidekeys)"/></xsl:call-template></td></tr>
        </table>
    </xsl:template>

    <xsl:template name="communication">
        <h2>Связь</h2>
        <table>
            <tr><th>Переключение SIM-карт</th><td><xsl:call-template name="named"><xsl:with-param name="node" select="key('gsm-switch', gsm-switch)"/><xsl:with-param name="number" select="gsm-switch"/></xsl:call-template></td></tr>
            <xsl:call-template name="row"><xsl:with-param name="label">Время работы на SIM-карте A, мин</xsl:with-param><xsl:with-param name="value" select="gsm-sima-timer"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Время работы на SIM-карте B, мин</xsl:with-param><xsl:with-param name="value" select="gsm-simb-timer"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Минимальный уровень GSM, дБм</xsl:with-param><xsl:with-param name="value" select="gsm-min-level"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Усиление микрофона GSM</xsl:with-param><xsl:with-param name="value" select="gsm-gain-level"/></xsl:call-template>
            <xsl:if test="gsm-csd-proto/@namea"><tr><th>Протокол CSD</th><td>SIM A: <xsl:value-of select="normalize-space(gsm-csd-proto/@namea)"/>; SIM B: <xsl:value-of select="normalize-space(gsm-csd-proto/@nameb)"/></td></tr></xsl:if>
            <xsl:call-template name="row"><xsl:with-param name="label">Время установления GSM, с</xsl:with-param><xsl:with-param name="value" select="gsm-settle-time"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Время установления телефонной линии, с</xsl:with-param><xsl:with-param name="value" select="phone-settle-time"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Время ожидания связи, с (мин. активное / мин. / макс.)</xsl:with-param><xsl:with-param name="value" select="concat(min-active-settle-time, ' / ', min-settle-time, ' / ', max-settle-time)"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Период проверки телефонной линии, с</xsl:with-param><xsl:with-param name="value" select="phone-check-period"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Получатели с несколькими номерами</xsl:with-param><xsl:with-param name="value" select="multipanel"/></xsl:call-template>
            <xsl:if test="dial">
                <tr><th>Дозвон: попыток / отказов / кругов / пауза, с</th><td><xsl:value-of select="concat(dial/dial-attempts, ' / ', dial/dial-faults, ' / ', dial/dial-rounds, ' / ', dial/dial-delay)"/>
                    <xsl:choose><xsl:when test="dial/pulse">, импульсный набор</xsl:when><xsl:otherwise>, тоновый набор</xsl:otherwise></xsl:choose>
                    <xsl:if test="dial/reset_to_first_phone">, с первого телефона</xsl:if></td></tr>
            </xsl:if>
            <xsl:if test="sms">
                <tr><th>SMS: попыток / отказов / кругов / ожидание</th><td><xsl:value-of select="concat(sms/sms-attempts, ' / ', sms/sms-faults, ' / ', sms/sms-rounds, ' / ', sms/waittime)"/>
                    <xsl:if test="sms/@inverse = '1'">, инверсия</xsl:if><xsl:if test="sms/@replytranslit = '1'">, ответы транслитом</xsl:if></td></tr>
            </xsl:if>
            <xsl:call-template name="row"><xsl:with-param name="label">Предельное время связи/прослушки</xsl:with-param><xsl:with-param name="value" select="max-tap-time"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Подтверждение входящего вызова, с</xsl:with-param><xsl:with-param name="value" select="incoming-call-cfm-time"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Повторов голосового сообщения</xsl:with-param><xsl:with-param name="value" select="voice-msg-repts"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Извещений за сеанс: CSD / Contact ID / голос</xsl:with-param><xsl:with-param name="value" select="concat(max-csd-per-seanse, ' / ', max-ademco-per-seanse, ' / ', max-voice-per-seanse)"/></xsl:call-template>
        </table>
    </xsl:template>

    <xsl:template name="loop-row">
        <xsl:param name="group"/>
        <tr>
            <td><xsl:value-of select="$group"/></td>
            <td><xsl:value-of select="@id"/></td>
            <td><xsl:call-template name="named"><xsl:with-param name="node" select="key('loop-type', @type)"/><xsl:with-param name="number" select="@type"/></xsl:call-template>
                <xsl:if test="@subtype"><br/><xsl:call-template name="named"><xsl:with-param name="node" select="key('class-type', @subtype)"/><xsl:with-param name="number" select="@subtype"/></xsl:call-template></xsl:if></td>
            <td><xsl:value-of select="@partition"/><xsl:if test="loops-on"> (берет: <xsl:value-of select="loops-on/@partition"/>)</xsl:if></td>
            <td><xsl:value-of select="@devid"/></td>
            <td class="desc"><xsl:value-of select="description"/></td>
            <td>
                <xsl:for-each select="@autotake|@autorestore|@skip|@passthrough|@lock3b|@fire-reset|@alarm-on-2b|@autobypass|@armonly">
                    <xsl:choose>
                        <xsl:when test="name() = 'autotake'">автовзятие</xsl:when>
                        <xsl:when test="name() = 'autorestore'">автовосстановление</xsl:when>
                        <xsl:when test="name() = 'skip'">не контролируется</xsl:when>
                        <xsl:when test="name() = 'passthrough'">проходной</xsl:when>
                        <xsl:when test="name() = 'lock3b'">блокировка после трех тревог</xsl:when>
                        <xsl:when test="name() = 'fire-reset'">сброс питания</xsl:when>
                        <xsl:when test="name() = 'alarm-on-2b'">тревога по двум датчикам</xsl:when>
                        <xsl:when test="name() = 'autobypass'">автообход</xsl:when>
                        <xsl:otherwise>только взятие</xsl:otherwise>
                    </xsl:choose><xsl:text>; </xsl:text>
                </xsl:for-each>
                <xsl:if test="breaktime">нарушение <xsl:value-of select="breaktime"/> мс; </xsl:if>
                <xsl:if test="restoretime">восстановление <xsl:value-of select="restoretime"/> x 50 мс; </xsl:if>
                <xsl:if test="delay-for-out">задержка выхода <xsl:value-of select="delay-for-out"/> с; </xsl:if>
                <xsl:if test="delay-for-in">задержка входа <xsl:value-of select="delay-for-in"/> с; </xsl:if>
                <xsl:if test="@radio-period">период контроля <xsl:value-of select="@radio-period"/>; </xsl:if>
                <xsl:if test="@freq-id">канал <xsl:value-of select="@freq-id"/>; </xsl:if>
                <xsl:if test="panic-zone">тревожные зоны <xsl:for-each select="panic-zone"><xsl:value-of select="@id"/><xsl:text> </xsl:text></xsl:for-each>; </xsl:if>
                <xsl:if test="own-msg">свои извещения: <xsl:for-each select="own-msg"><xsl:value-of select="."/><xsl:if test="position() != last()">, </xsl:if></xsl:for-each>; </xsl:if>
                <xsl:if test="@num-fire-sensors">пожарных: <xsl:value-of select="@num-fire-sensors"/><xsl:text> </xsl:text></xsl:if>
                <xsl:if test="@num-guard-sensors">охранных: <xsl:value-of select="@num-guard-sensors"/></xsl:if>
            </td>
        </tr>
    </xsl:template>

    <xsl:template match="loops">
        <h2>Шлейфы</h2>
        <table>
            <tr><th>Расширитель</th><th>Шлейф</th><th>Тип</th><th>Раздел</th><th>Имя</th><th>Описание</th><th>Свойства</th></tr>
            <xsl:for-each select="loop">
                <xsl:call-template name="loop-row"><xsl:with-param name="group">прибор</xsl:with-param></xsl:call-template>
            </xsl:for-each>
            <xsl:for-each select="group">
                <xsl:variable name="g">
                    <xsl:value-of select="@id"/>
                    <xsl:choose><xsl:when test="@onbus = 'Y'"> (QB-7)</xsl:when><xsl:otherwise> (QW-4)</xsl:otherwise></xsl:choose>
                    <xsl:if test="description">: <xsl:value-of select="description"/></xsl:if>
                </xsl:variable>
                <xsl:for-each select="loop">
                    <xsl:call-template name="loop-row"><xsl:with-param name="group" select="$g"/></xsl:call-template>
                </xsl:for-each>
            </xsl:for-each>
        </table>
    </xsl:template>

    <xsl:template match="dpins">
        <h2>Тамперная группа</h2>
        <table>
            <tr><th>Тампер</th><th>Тип</th><th>Имя</th><th>Разделы</th><th>Описание</th></tr>
            <xsl:for-each select="dpin">
                <tr><td><xsl:value-of select="@id"/></td>
                    <td><xsl:call-template name="named"><xsl:with-param name="node" select="key('dpin-type', @type)"/><xsl:with-param name="number" select="@type"/></xsl:call-template>
                        <xsl:if test="@armonly = 'Y'"><br/>только при взятии</xsl:if>
                        <xsl:if test="@parm"><br/>параметр <xsl:value-of select="@parm"/></xsl:if></td>
                    <td><xsl:value-of select="@devid"/></td><td><xsl:value-of select="@partition"/></td>
                    <td class="desc"><xsl:value-of select="description"/></td></tr>
            </xsl:for-each>
        </table>
    </xsl:template>

    <xsl:template name="outputs">
        <xsl:param name="title"/>
        <h2><xsl:value-of select="$title"/></h2>
        <table>
            <tr><th>№</th><th>Тип</th><th>Разделы</th><th>Программы</th><th>Описание</th></tr>
            <xsl:for-each select="relay">
                <tr><td><xsl:value-of select="@id"/></td>
                    <td><xsl:call-template name="named"><xsl:with-param name="node" select="key('relay-type', @type)"/><xsl:with-param name="number" select="@type"/></xsl:call-template></td>
                    <td><xsl:value-of select="@partition"/></td>
                    <td><xsl:for-each select="job-on|job-off|job-alarm">
                        <xsl:choose><xsl:when test="name() = 'job-on'">вкл: </xsl:when><xsl:when test="name() = 'job-off'">выкл: </xsl:when><xsl:otherwise>тревога: </xsl:otherwise></xsl:choose>
                        <code><xsl:value-of select="."/></code><xsl:if test="@permanent = 'Y'"> (постоянно)</xsl:if><br/>
                    </xsl:for-each></td>
                    <td class="desc"><xsl:value-of select="description"/></td></tr>
            </xsl:for-each>
        </table>
    </xsl:template>

    <xsl:template match="relays">
        <xsl:if test="relay"><xsl:call-template name="outputs"><xsl:with-param name="title">Реле</xsl:with-param></xsl:call-template></xsl:if>
    </xsl:template>
    <xsl:template match="openc">
        <xsl:if test="relay"><xsl:call-template name="outputs"><xsl:with-param name="title">Выходы ОК</xsl:with-param></xsl:call-template></xsl:if>
    </xsl:template>

    <xsl:template match="sound">
        <h2>Встроенный звуковой сигнал</h2>
        <table>
            <xsl:call-template name="row"><xsl:with-param name="label">Разделы</xsl:with-param><xsl:with-param name="value" select="@partition"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Тревога</xsl:with-param><xsl:with-param name="value" select="job-alarm"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Пожар</xsl:with-param><xsl:with-param name="value" select="fire-alarm"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Вызов</xsl:with-param><xsl:with-param name="value" select="call-alarm"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Звук при отсутствии связи, с</xsl:with-param><xsl:with-param name="value" select="nocommunications-sound-time"/></xsl:call-template>
            <tr><th>Звук при входе</th><td><xsl:choose><xsl:when test="entry-sound">да</xsl:when><xsl:otherwise>нет</xsl:otherwise></xsl:choose></td></tr>
        </table>
    </xsl:template>

    <xsl:template match="keys">
        <xsl:if test="key">
            <h2>Ключи и коды</h2>
            <p>Взятие одним касанием: <xsl:choose><xsl:when test="@singletouch = '1'">да</xsl:when><xsl:otherwise>нет</xsl:otherwise></xsl:choose></p>
            <table>
                <tr><th>№</th><th>Имя</th><th>Код</th><th>Права</th><th>Разделы / выход</th></tr>
                <xsl:for-each select="key">
                    <tr><td><xsl:choose><xsl:when test="@id = 'master'">мастер</xsl:when><xsl:otherwise><xsl:value-of select="@id"/></xsl:otherwise></xsl:choose></td>
                        <td><xsl:value-of select="@name"/></td>
                        <td><xsl:choose><xsl:when test="@cipher">скрыт</xsl:when><xsl:otherwise><xsl:value-of select="@code"/></xsl:otherwise></xsl:choose></td>
                        <td><xsl:value-of select="@rights"/></td>
                        <td><xsl:value-of select="@partition"/><xsl:if test="@relay">реле <xsl:value-of select="@relay"/></xsl:if><xsl:if test="@openc">выход ОК <xsl:value-of select="@openc"/></xsl:if></td></tr>
                </xsl:for-each>
            </table>
        </xsl:if>
    </xsl:template>

    <xsl:template match="ds1820">
        <h2>Датчик температуры</h2>
        <table>
            <tr><th>Тревога ниже, °C</th><td><xsl:value-of select="@lowalarm"/></td></tr>
            <tr><th>Тревога выше, °C</th><td><xsl:value-of select="@highalarm"/></td></tr>
            <xsl:call-template name="row"><xsl:with-param name="label">Нижний порог</xsl:with-param><xsl:with-param name="value" select="@lowtext"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Верхний порог</xsl:with-param><xsl:with-param name="value" select="@hightext"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Телефон для SMS</xsl:with-param><xsl:with-param name="value" select="@phone"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Время SMS о температуре</xsl:with-param><xsl:with-param name="value" select="concat(@t1, ' ', @t2, ' ', @t3)"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Гистерезис, °C</xsl:with-param><xsl:with-param name="value" select="relay-hyst/@value"/></xsl:call-template>
        </table>
    </xsl:template>

    <xsl:template match="x10devs">
        <h2>Модули X10</h2>
        <table>
            <tr><th>Адрес</th><th>Тип</th><th>Имя</th><th>Значения</th><th>Описание</th></tr>
            <xsl:for-each select="x10dev">
                <xsl:variable name="type" select="key('x10-type', @type)"/>
                <tr><td><xsl:value-of select="addr"/></td>
                    <td><xsl:call-template name="named"><xsl:with-param name="node" select="$type/description"/><xsl:with-param name="number" select="@type"/></xsl:call-template></td>
                    <td><xsl:value-of select="@devid"/></td>
                    <td><xsl:for-each select="value"><xsl:variable name="v" select="@id"/>
                        <xsl:value-of select="$type/value[@id = $v]/@text"/><xsl:text> </xsl:text><xsl:value-of select="def"/>
                        <xsl:if test="low or high"> (<xsl:value-of select="low"/>..<xsl:value-of select="high"/>)</xsl:if><br/></xsl:for-each></td>
                    <td class="desc"><xsl:value-of select="description"/></td></tr>
            </xsl:for-each>
        </table>
    </xsl:template>

    <xsl:template name="phones">
        <xsl:if test="ctlphones/phone or tap-phones/phone or regenerate-mode/rmode">
            <h2>Телефоны</h2>
            <table>
                <xsl:for-each select="ctlphones/phone"><tr><th>Управляющий</th><td><xsl:value-of select="."/></td></tr></xsl:for-each>
                <xsl:for-each select="tap-phones/phone"><tr><th>Прослушивание</th><td><xsl:value-of select="."/><xsl:if test="@loud = '1'"> (громко)</xsl:if></td></tr></xsl:for-each>
                <xsl:for-each select="regenerate-mode/rmode"><tr><th>Специальный</th><td>задан</td></tr></xsl:for-each>
            </table>
        </xsl:if>
    </xsl:template>

    <xsl:template match="gprs">
        <xsl:if test="apn or dns1">
            <h2>GPRS</h2>
            <table>
                <xsl:for-each select="apn">
                    <tr><th>SIM <xsl:choose><xsl:when test="@id = '0'">A</xsl:when><xsl:when test="@id = '1'">B</xsl:when><xsl:otherwise>3</xsl:otherwise></xsl:choose></th>
                        <td>APN <xsl:value-of select="@name"/><xsl:if test="@user">, пользователь <xsl:value-of select="@user"/></xsl:if></td></tr>
                </xsl:for-each>
                <xsl:call-template name="row"><xsl:with-param name="label">DNS 1</xsl:with-param><xsl:with-param name="value" select="dns1"/></xsl:call-template>
                <xsl:call-template name="row"><xsl:with-param name="label">DNS 2</xsl:with-param><xsl:with-param name="value" select="dns2"/></xsl:call-template>
                <xsl:call-template name="row"><xsl:with-param name="label">Повторов UDP</xsl:with-param><xsl:with-param name="value" select="udp-retryes/@value"/></xsl:call-template>
                <xsl:call-template name="row"><xsl:with-param name="label">Период TCP, с</xsl:with-param><xsl:with-param name="value" select="tcp-period/@value"/></xsl:call-template>
                <xsl:call-template name="row"><xsl:with-param name="label">Ожидание подтверждения, с</xsl:with-param><xsl:with-param name="value" select="cfm-tiot/@value"/></xsl:call-template>
                <xsl:call-template name="row"><xsl:with-param name="label">Период UDP, с</xsl:with-param><xsl:with-param name="value" select="udp-period/@value"/></xsl:call-template>
                <xsl:call-template name="row"><xsl:with-param name="label">Удержание TCP, с</xsl:with-param><xsl:with-param name="value" select="tcp-hold-time/@value"/></xsl:call-template>
            </table>
        </xsl:if>
    </xsl:template>

    <xsl:template match="ethernet">
        <xsl:if test="*">
            <h2>Модуль Ethernet</h2>
            <table>
                <xsl:call-template name="row"><xsl:with-param name="label">IP-адрес</xsl:with-param><xsl:with-param name="value" select="ip"/></xsl:call-template>
                <xsl:call-template name="row"><xsl:with-param name="label">Маска подсети</xsl:with-param><xsl:with-param name="value" select="mask"/></xsl:call-template>
                <xsl:call-template name="row"><xsl:with-param name="label">Шлюз</xsl:with-param><xsl:with-param name="value" select="gate"/></xsl:call-template>
                <xsl:call-template name="row"><xsl:with-param name="label">DNS 1</xsl:with-param><xsl:with-param name="value" select="dns1"/></xsl:call-template>
                <xsl:call-template name="row"><xsl:with-param name="label">DNS 2</xsl:with-param><xsl:with-param name="value" select="dns2"/></xsl:call-template>
            </table>
        </xsl:if>
    </xsl:template>

    <xsl:template match="ecfg-server">
        <h2>Сервер конфигуратора</h2>
        <table>
            <xsl:call-template name="row"><xsl:with-param name="label">Адрес</xsl:with-param><xsl:with-param name="value" select="ip"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Порт</xsl:with-param><xsl:with-param name="value" select="port"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Период опроса, с</xsl:with-param><xsl:with-param name="value" select="polltime"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Команда 1</xsl:with-param><xsl:with-param name="value" select="@act1"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Команда 2</xsl:with-param><xsl:with-param name="value" select="@act2"/></xsl:call-template>
        </table>
    </xsl:template>

    <xsl:template match="group" mode="filter">
        <xsl:choose>
            <xsl:when test="@use">
                <xsl:call-template name="named"><xsl:with-param name="node" select="key('template', @use)/description"/><xsl:with-param name="number" select="@use"/></xsl:call-template>
            </xsl:when>
            <xsl:otherwise>группы <xsl:value-of select="."/></xsl:otherwise>
        </xsl:choose>
        <br/>
    </xsl:template>

    <xsl:template match="recpt">
        <h3>Получатель <xsl:value-of select="@id"/><xsl:if test="description">: <xsl:value-of select="description"/></xsl:if></h3>
        <table>
            <xsl:call-template name="row"><xsl:with-param name="label">Разделы</xsl:with-param><xsl:with-param name="value" select="@partition"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Первое направление</xsl:with-param><xsl:with-param name="value" select="@lfirst"/></xsl:call-template>
            <xsl:call-template name="row"><xsl:with-param name="label">Доставка</xsl:with-param><xsl:with-param name="value" select="@delivery"/></xsl:call-template>
            <tr><th>Извещения</th><td><xsl:apply-templates select="group" mode="filter"/><xsl:if test="not(group)">-</xsl:if></td></tr>
            <xsl:call-template name="row"><xsl:with-param name="label">Извещения X10</xsl:with-param><xsl:with-param name="value" select="x10msg"/></xsl:call-template>
        </table>
        <table>
            <tr><th>Направление</th><th>Протокол</th><th>Резерв</th><th>Адреса / телефоны</th><th>Тест</th></tr>
            <xsl:for-each select="log-channel">
                <tr><td><xsl:value-of select="@id"/></td>
                    <td><xsl:call-template name="named"><xsl:with-param name="node" select="key('proto-type', @proto)"/><xsl:with-param name="number" select="@proto"/></xsl:call-template>
                        <xsl:if test="@smscode"><br/><xsl:call-template name="named"><xsl:with-param name="node" select="key('sms-code', @smscode)"/><xsl:with-param name="number" select="@smscode"/></xsl:call-template></xsl:if></td>
                    <td><xsl:value-of select="@altchan"/></td>
                    <td><xsl:for-each select="phone|phonea|phoneb"><xsl:value-of select="."/><br/></xsl:for-each>
                        <xsl:for-each select="server[@ip]"><xsl:value-of select="@ip"/><xsl:if test="@tport"> TCP <xsl:value-of select="@tport"/></xsl:if><xsl:if test="@uport"> UDP <xsl:value-of select="@uport"/></xsl:if><br/></xsl:for-each></td>
                    <td><xsl:value-of select="test-period"/></td></tr>
            </xsl:for-each>
        </table>
    </xsl:template>

    <xsl:template match="ussd-req">
        <h2>Запросы баланса (USSD)</h2>
        <table>
            <xsl:call-template name="row"><xsl:with-param name="label">Период запроса</xsl:with-param><xsl:with-param name="value" select="@period"/></xsl:call-template>
            <tr><th>Звук при малом балансе</th><td><xsl:call-template name="yes"><xsl:with-param name="value" select="@sound"/></xsl:call-template></td></tr>
            <xsl:for-each select="req">
                <tr><th>SIM <xsl:choose><xsl:when test="@id = '1'">B</xsl:when><xsl:otherwise>A</xsl:otherwise></xsl:choose></th>
                    <td><xsl:value-of select="@str"/>, минимум <xsl:value-of select="@minmoney"/>, группа <xsl:value-of select="@group"/></td></tr>
            </xsl:for-each>
        </table>
    </xsl:template>
</xsl:stylesheet>
